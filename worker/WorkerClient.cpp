#include "worker/WorkerClient.h"

#include "conversion/LogText.h"
#include "worker/WorkerProcess.h"

#include "platform/ProcessLimits.h"
#include "platform/WorkerFiles.h"
#include "platform/WorkerJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
const int defaultStallTimeout = 30000;
const int cancelGrace = 2000;
// A worker touching fresh memory at full speed gets little past its cap
// between two looks.
const int memoryCheckInterval = 200;
const char *const workerOption = "--worker";
}

WorkerClient::WorkerClient(const QString &program, QObject *parent)
    : QObject(parent), program(program)
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(defaultStallTimeout);
    connect(&stallTimer, &QTimer::timeout, this, &WorkerClient::stalled);
    graceTimer.setSingleShot(true);
    graceTimer.setInterval(cancelGrace);
    connect(&graceTimer, &QTimer::timeout, this, &WorkerClient::graceEnded);
    memoryTimer.setInterval(memoryCheckInterval);
    connect(&memoryTimer, &QTimer::timeout, this, &WorkerClient::checkMemory);
}

WorkerClient::~WorkerClient()
{
    // The owner may be half destroyed already: it gets no more signals.
    blockSignals(true);
    stop();
}

QString WorkerClient::defaultProgram()
{
    QString name = QStringLiteral("stelvar-convert");
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void WorkerClient::setStallTimeout(int milliseconds)
{
    stallTimer.setInterval(milliseconds);
}

bool WorkerClient::isBusy() const
{
    return busy;
}

void WorkerClient::setConfined(bool confine)
{
    confined = confine;
}

void WorkerClient::setFaultForTesting(WorkerProtocol::Fault fault)
{
    nextFault = fault;
}

void WorkerClient::convert(const ConversionRequest &request)
{
    const WorkerProtocol::Fault fault = nextFault;
    nextFault = WorkerProtocol::Fault::None;
    startFile(WorkerProtocol::convertRequest(request, fault));
}

void WorkerClient::inspect(const ConversionRequest &request)
{
    startFile(WorkerProtocol::infoRequest(request));
}

void WorkerClient::preview(const PreviewRequest &request)
{
    const WorkerProtocol::Fault fault = nextFault;
    nextFault = WorkerProtocol::Fault::None;
    startFile(WorkerProtocol::previewRequest(request, fault));
}

void WorkerClient::startFile(const WorkerProtocol::Message &request)
{
    if (busy) {
        qWarning("WorkerClient::convert: a file is still being converted");
        emit finished(ConversionResult());
        return;
    }
    busy = true;
    cancelling = false;
    ++fileNumber;
    currentName = request.request.logName();
    currentOutput.clear();
    previewing = request.type == WorkerProtocol::Message::Type::Preview;
    currentPreview = request.preview;
    currentStart = QDateTime::currentDateTimeUtc();
    if (request.type == WorkerProtocol::Message::Type::Convert)
        currentOutput = request.request.documentPath();
    lastDone = -1;
    const quint64 file = fileNumber;
    if (!process)
        startProcess();
    // A start that failed at once has finished the file.
    if (!busy || fileNumber != file)
        return;
    // Written once the process has started; a start that fails later is
    // reported through processFailedToStart.
    send(request);
    stallTimer.start();
    // Not every system enforces the job's memory cap (Wine does not).
    if (WorkerJob::available())
        memoryTimer.start();
}

void WorkerClient::cancel()
{
    if (!busy || cancelling)
        return;
    cancelling = true;
    stallTimer.stop();
    send(WorkerProtocol::cancelRequest());
    graceTimer.start();
}

void WorkerClient::stop()
{
    if (process) {
        QProcess *ending = detachProcess();
        if (busy)
            ending->write(WorkerProtocol::cancelRequest().encode());
        // A worker whose input closes ends after its running file.
        ending->closeWriteChannel();
        if (!ending->waitForFinished(cancelGrace)) {
            ending->kill();
            ending->waitForFinished();
        }
        readFrom(ending);
    }
    // Workers whose files are done end as their input closes.
    for (QProcess *retired : findChildren<QProcess *>()) {
        if (!retired->waitForFinished(cancelGrace))
            retired->kill();
    }
    if (busy)
        finishFile(ConversionOutcome::Cancelled);
}

void WorkerClient::startProcess()
{
    process = new WorkerProcess(this);
#ifdef STELVAR_SANITIZE
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#else
    // The library prints its own error stacks there; every failure that
    // matters already is a log line.
    process->setStandardErrorFile(QProcess::nullDevice());
#endif
    // Queued: whoever hears of a message may stop or kill this worker, and
    // Qt on Windows, asked to wait for a process inside its own readyRead,
    // can wait for its pipe forever.
    connect(process, &QProcess::readyReadStandardOutput, this, &WorkerClient::readMessages, Qt::QueuedConnection);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &WorkerClient::processEnded);
    connect(process, &QProcess::errorOccurred, this, &WorkerClient::processFailedToStart);
    // A start that fails at once is reported through errorOccurred, and
    // detaches the process.
    WorkerProcess *started = process;
    QStringList arguments{QString::fromLatin1(workerOption)};
    if (!confined)
        arguments.append(QStringLiteral("--no-sandbox"));
    if (!started->startConfined(program, arguments))
        processFailedToStart(QProcess::FailedToStart);
}

void WorkerClient::send(const WorkerProtocol::Message &message)
{
    // No process: it failed to start, and the file has been finished for it.
    if (process)
        process->write(message.encode());
}

// Called late, the process may be gone, or another one.
void WorkerClient::readMessages()
{
    if (process)
        readFrom(process);
}

void WorkerClient::readFrom(QProcess *source)
{
    while (source->canReadLine()) {
        const QByteArray line = source->readLine();
        if (line.size() > WorkerProtocol::maxLineBytes) {
            refuseLongLine(source);
            return;
        }
        handle(WorkerProtocol::Message::decode(line));
    }
    if (source->bytesAvailable() > WorkerProtocol::maxLineBytes)
        refuseLongLine(source);
}

// A worker that sends more than a line may hold is ended like a crashed one.
void WorkerClient::refuseLongLine(QProcess *source)
{
    source->kill();
    if (source != process || !busy)
        return;
    killProcess();
    logError("Error: the conversion worker sent a line longer than 16 MB: " + currentName);
    finishFile(ConversionOutcome::Failed);
}

void WorkerClient::handle(const WorkerProtocol::Message &message)
{
    if (!busy)
        return;
    switch (message.type) {
    case WorkerProtocol::Message::Type::Log:
        restartStallTimer();
        emit logged({message.entry.severity, LogText::escaped(message.entry.text), message.entry.kind});
        break;
    case WorkerProtocol::Message::Type::Progress:
        // A worker that spins while it repeats its progress is stalled.
        if (message.done <= lastDone)
            break;
        lastDone = message.done;
        restartStallTimer();
        emit progress(message.done, message.total);
        break;
    case WorkerProtocol::Message::Type::Finished:
        finishFile(checked(message.result));
        break;
    default:
        break;
    }
}

// A worker's word that it converted a file counts only when the document is
// there, a regular file of the size it reported.
ConversionResult WorkerClient::checked(const ConversionResult &result)
{
    if (previewing)
        return checkedPreview(result);
    if (result.outcome != ConversionOutcome::Converted || currentOutput.isEmpty())
        return result;
    const QFileInfo document(currentOutput);
    if (document.isFile() && document.size() == result.documentBytes)
        return result;
    logError("Error: the conversion worker reported a document that is not there: " + currentOutput);
    ConversionResult failed;
    failed.outcome = ConversionOutcome::Failed;
    return failed;
}

// A preview counts only when it answers what was asked, within the bounds
// of a picture; anything else a worker sends with it is dropped.
ConversionResult WorkerClient::checkedPreview(const ConversionResult &result)
{
    ConversionResult checkedResult;
    checkedResult.outcome = result.outcome;
    if (result.outcome != ConversionOutcome::Converted)
        return checkedResult;
    const QString problem = result.preview.ok ? result.preview.problemFor(currentPreview)
                                              : QStringLiteral("no picture");
    if (problem.isEmpty()) {
        checkedResult.preview = result.preview;
        return checkedResult;
    }
    logError("Error: the preview worker sent " + problem + ": " + currentName);
    checkedResult.outcome = ConversionOutcome::Failed;
    return checkedResult;
}

void WorkerClient::processFailedToStart(int error)
{
    if (error != QProcess::FailedToStart)
        return;
    detachProcess();
    if (!busy)
        return;
    logError("Error: could not start the conversion worker: " + program);
    finishFile(ConversionOutcome::Failed);
}

// The worker ended on its own: a crash, an abort, the memory limit, a kill.
void WorkerClient::processEnded()
{
    const quint64 file = fileNumber;
    readFrom(detachProcess());
    if (!busy || fileNumber != file)
        return;
    if (cancelling)
        finishFile(ConversionOutcome::Cancelled);
    else
        reportStoppedUnexpectedly();
}

void WorkerClient::stalled()
{
    const quint64 file = fileNumber;
    readMessages();
    if (!busy || fileNumber != file || cancelling)
        return;
    killProcess();
    reportStoppedUnexpectedly();
}

void WorkerClient::graceEnded()
{
    const quint64 file = fileNumber;
    readMessages();
    if (!busy || fileNumber != file)
        return;
    killProcess();
    finishFile(ConversionOutcome::Cancelled);
}

// Past its memory cap the worker ends as if the cap had failed its next
// allocation, which is what the cap does where the system enforces it. The
// figure comes from the system but grows as the worker wants: it decides
// only whether the worker ends.
void WorkerClient::checkMemory()
{
    if (!process || !busy || process->memoryBytes() <= ProcessLimits::workerMemoryBytes)
        return;
    killProcess();
    if (cancelling) {
        finishFile(ConversionOutcome::Cancelled);
        return;
    }
    logError("Error: not enough memory to convert the sweep");
    finishFile(ConversionOutcome::Failed);
}

// The process stays readable until the event loop deletes it; it no longer
// signals anything here.
QProcess *WorkerClient::detachProcess()
{
    QProcess *detached = process;
    process = nullptr;
    detached->disconnect(this);
    detached->deleteLater();
    return detached;
}

void WorkerClient::restartStallTimer()
{
    if (!cancelling)
        stallTimer.start();
}

void WorkerClient::killProcess()
{
    QProcess *killed = detachProcess();
    killed->kill();
    killed->waitForFinished();
}

void WorkerClient::logError(const QString &text)
{
    emit logged({LogEntry::Severity::Error, text});
}

void WorkerClient::reportStoppedUnexpectedly()
{
    logError("Error: the conversion stopped unexpectedly, the file may be damaged: " + currentName);
    finishFile(ConversionOutcome::Failed);
}

// Where the system cannot keep a document's temporary file unnamed until it
// is complete (Windows), a worker that ends without its word leaves it:
// named as QSaveFile names it, and written since the file started.
void WorkerClient::removeTemporaryDocuments()
{
    if (currentOutput.isEmpty())
        return;
    const QFileInfo document(currentOutput);
    // Some file systems keep times to 2 s only.
    const QDateTime since = currentStart.addSecs(-2);
    for (const QFileInfo &entry : document.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (WorkerFiles::isTemporaryName(entry.fileName(), document.fileName())
            && entry.lastModified().toUTC() >= since)
            QFile::remove(entry.filePath());
    }
}

// Ended without a word from the worker: nothing is known of a document.
void WorkerClient::finishFile(ConversionOutcome outcome)
{
    removeTemporaryDocuments();
    ConversionResult result;
    result.outcome = outcome;
    finishFile(result);
}

void WorkerClient::finishFile(const ConversionResult &result)
{
    busy = false;
    cancelling = false;
    stallTimer.stop();
    graceTimer.stop();
    memoryTimer.stop();
    emit finished(result);
}
