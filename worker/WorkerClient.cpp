#include "worker/WorkerClient.h"

#include "conversion/LogText.h"
#include "worker/WorkerProcessHandle.h"

#include "platform/ProcessLimits.h"
#include "platform/WorkerFiles.h"
#include "platform/WorkerJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <limits>

namespace {
const int defaultStallTimeout = 30000;
const int cancelGrace = 2000;
// A file's deadline: twice what its child may spend of the processor.
const qint64 deadlineFloorSeconds = 1200;
const qint64 bytesPerDeadlineSecond = qint64(2) << 20;
// What one wake-up reads of the worker's replies before the event loop
// runs again: Cancel and the stall timer answer however much a worker sends.
const qint64 readSliceBytes = 1 << 20;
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
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, &WorkerClient::deadlinePassed);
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

qint64 WorkerClient::deadlineSeconds(qint64 recordingBytes)
{
    return deadlineFloorSeconds + qMax<qint64>(0, recordingBytes) / bytesPerDeadlineSecond;
}

void WorkerClient::setDeadlineForTesting(int milliseconds)
{
    testDeadline = milliseconds;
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
        qWarning("WorkerClient: a file is still being converted");
        return;
    }
    busy = true;
    cancelling = false;
    ++fileNumber;
    current = request;
    const bool converting = request.type == WorkerProtocol::Message::Type::Convert;
    // Names are shown as text: one holding a line feed prints no line of its own.
    subject = {LogText::escaped(request.request.logName()), LogText::escaped(request.request.input),
               converting ? LogText::escaped(request.request.documentPath()) : QString()};
    currentOutput = converting ? request.request.documentPath() : QString();
    replies.start(request);
    currentStart = QDateTime::currentDateTimeUtc();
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
    deadlineTimer.start(testDeadline > 0 ? testDeadline
                                         : int(qMin<qint64>(deadlineSeconds(QFileInfo(subject.path).size()) * 1000,
                                                            std::numeric_limits<int>::max())));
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
        readFrom(ending, true);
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
    process = new WorkerProcessHandle(this);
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
    WorkerProcessHandle *started = process;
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
        readFrom(process, false);
}

// A slice at a time, unless the worker has ended and all it sent is wanted.
void WorkerClient::readFrom(QProcess *source, bool whole)
{
    const quint64 file = fileNumber;
    do {
        if (!busy || fileNumber != file)
            return;
        replies.append(source->read(readSliceBytes));
        WorkerProtocol::Message message;
        while (busy && fileNumber == file && replies.next(message))
            handle(message);
        if (busy && fileNumber == file && replies.isBroken()) {
            endBrokenWorker(replies.broken());
            return;
        }
    } while (whole && source->bytesAvailable() > 0);
    if (source->bytesAvailable() > 0 && source == process)
        QMetaObject::invokeMethod(this, &WorkerClient::readMessages, Qt::QueuedConnection);
}

void WorkerClient::handle(const WorkerProtocol::Message &message)
{
    switch (message.type) {
    case WorkerProtocol::Message::Type::Log: {
        restartStallTimer();
        const LogEntry &entry = message.entry;
        emit logged(LogLine::isFact(entry.kind) ? LogEntry{LogLine::fact(entry.kind, subject, entry.detail)} : entry);
        break;
    }
    case WorkerProtocol::Message::Type::Progress:
        restartStallTimer();
        emit progress(message.done, message.total);
        break;
    case WorkerProtocol::Message::Type::Finished:
        if (current.type == WorkerProtocol::Message::Type::Convert && message.outcome == ConversionOutcome::Converted
            && !documentIsThere(message.result)) {
            finishFile(ConversionOutcome::Failed);
            return;
        }
        finishFile(message);
        break;
    default:
        break;
    }
}

// A worker that breaks the protocol is ended like a crashed one.
void WorkerClient::endBrokenWorker(const QString &why)
{
    killProcess();
    logFact(LogLine::Kind::BrokeProtocol, why);
    finishFile(ConversionOutcome::Failed);
}

// A worker's word that it converted a file counts only when the document is
// there, a regular file of the size it reported.
bool WorkerClient::documentIsThere(const ConversionResult &result)
{
    const QFileInfo document(currentOutput);
    if (document.isFile() && document.size() == result.documentBytes)
        return true;
    logFact(LogLine::Kind::DocumentMissing);
    return false;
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
    readFrom(detachProcess(), true);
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

// However it advances, a file ends by its deadline.
void WorkerClient::deadlinePassed()
{
    const quint64 file = fileNumber;
    readMessages();
    if (!busy || fileNumber != file)
        return;
    killProcess();
    if (cancelling) {
        finishFile(ConversionOutcome::Cancelled);
        return;
    }
    logFact(LogLine::Kind::TooSlow, QString::number(deadlineTimer.interval() / 1000.0, 'g', 6));
    finishFile(ConversionOutcome::Failed);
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

void WorkerClient::logFact(LogLine::Kind kind, const QString &detail)
{
    emit logged({LogLine::fact(kind, subject, detail)});
}

void WorkerClient::reportStoppedUnexpectedly()
{
    logError("Error: the conversion stopped unexpectedly, the file may be damaged: " + subject.name);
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
    WorkerProtocol::Message result = WorkerProtocol::failedReply();
    result.outcome = outcome;
    result.result.outcome = outcome;
    finishFile(result);
}

void WorkerClient::finishFile(const WorkerProtocol::Message &result)
{
    busy = false;
    cancelling = false;
    stallTimer.stop();
    graceTimer.stop();
    deadlineTimer.stop();
    memoryTimer.stop();
    switch (current.type) {
    case WorkerProtocol::Message::Type::Info:
        emit inspected({result.outcome, result.outcome == ConversionOutcome::Converted ? result.facts : RecordingFacts()});
        break;
    case WorkerProtocol::Message::Type::Preview:
        emit previewed({result.outcome, result.outcome == ConversionOutcome::Converted ? result.preview : PreviewEnvelope()});
        break;
    default: {
        ConversionResult conversion = result.outcome == ConversionOutcome::Converted ? result.result : ConversionResult();
        conversion.outcome = result.outcome;
        emit converted(conversion);
        break;
    }
    }
}
