#include "conversion/ConversionWorker.h"

#include "conversion/ConversionEngine.h"
#include "conversion/LogText.h"
#include "conversion/WorkerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
const int defaultStallTimeout = 30000;
const int cancelGrace = 2000;
const char *const workerOption = "--worker";
// Far above any message of a real worker (the facts of 20,000 sweeps take
// 1.4 MB), and a bound on what a worker that sends no line feed costs.
const qint64 maxLineBytes = 16 << 20;
}

ConversionWorker::ConversionWorker(const QString &program, QObject *parent)
    : QObject(parent), program(program)
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(defaultStallTimeout);
    connect(&stallTimer, &QTimer::timeout, this, &ConversionWorker::stalled);
    graceTimer.setSingleShot(true);
    graceTimer.setInterval(cancelGrace);
    connect(&graceTimer, &QTimer::timeout, this, &ConversionWorker::graceEnded);
}

ConversionWorker::~ConversionWorker()
{
    // The owner may be half destroyed already: it hears nothing more.
    blockSignals(true);
    stop();
}

QString ConversionWorker::defaultProgram()
{
    QString name = QStringLiteral("stelvar-convert");
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void ConversionWorker::setStallTimeout(int milliseconds)
{
    stallTimer.setInterval(milliseconds);
}

bool ConversionWorker::isBusy() const
{
    return busy;
}

int ConversionWorker::channelCount() const
{
    return channels;
}

int ConversionWorker::sweepCount() const
{
    return sweeps;
}

int ConversionWorker::sweepsFailed() const
{
    return failedSweeps;
}

void ConversionWorker::setFaultForTesting(WorkerProtocol::Fault fault)
{
    nextFault = fault;
}

void ConversionWorker::setDigitalIncluded(bool included)
{
    digital = included;
}

double ConversionWorker::sampleRate() const
{
    return rate;
}

QStringList ConversionWorker::channelNames() const
{
    return names;
}

QStringList ConversionWorker::digitalLines() const
{
    return lines;
}

void ConversionWorker::convert(const QString &inputPath, const QString &outputPath,
                               const QString &displayName)
{
    WorkerProtocol::Message request = WorkerProtocol::convertRequest(inputPath, outputPath, nextFault);
    request.digital = digital;
    request.name = displayName;
    nextFault = WorkerProtocol::Fault::None;
    startFile(request);
}

void ConversionWorker::inspect(const QString &inputPath, const QString &displayName)
{
    WorkerProtocol::Message request = WorkerProtocol::infoRequest(inputPath, digital);
    request.name = displayName;
    startFile(request);
}

void ConversionWorker::startFile(const WorkerProtocol::Message &request)
{
    if (busy) {
        qWarning("ConversionWorker::convert: a file is still being converted");
        emit finished(ConversionOutcome::Failed);
        return;
    }
    busy = true;
    cancelling = false;
    ++fileNumber;
    currentName = request.name.isEmpty() ? QFileInfo(request.input).fileName() : request.name;
    currentOutput.clear();
    if (request.type == WorkerProtocol::Message::Type::Convert)
        currentOutput = request.output.isEmpty() ? ConversionEngine::outputPathFor(request.input) : request.output;
    channels = 0;
    sweeps = 0;
    failedSweeps = 0;
    rate = 0;
    names.clear();
    lines.clear();
    // A worker confines itself to the files of its first request, so each
    // file gets a worker of its own.
    startProcess();
    // Written once the process has started; a start that fails is reported
    // through processFailedToStart.
    send(request);
    stallTimer.start();
}

void ConversionWorker::cancel()
{
    if (!busy || cancelling)
        return;
    cancelling = true;
    stallTimer.stop();
    send(WorkerProtocol::cancelRequest());
    graceTimer.start();
}

void ConversionWorker::stop()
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

void ConversionWorker::startProcess()
{
    process = new WorkerProcess(this);
#ifdef STELVAR_SANITIZE
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#else
    // The library prints its own error stacks there; every failure that
    // matters already is a log line.
    process->setStandardErrorFile(QProcess::nullDevice());
#endif
    connect(process, &QProcess::readyReadStandardOutput, this, &ConversionWorker::readMessages);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ConversionWorker::processEnded);
    connect(process, &QProcess::errorOccurred, this, &ConversionWorker::processFailedToStart);
    process->start(program, {QString::fromLatin1(workerOption)});
}

void ConversionWorker::send(const WorkerProtocol::Message &message)
{
    // No process: it failed to start, and the file has been finished for it.
    if (process)
        process->write(message.encode());
}

void ConversionWorker::readMessages()
{
    readFrom(process);
}

void ConversionWorker::readFrom(QProcess *source)
{
    while (source->canReadLine()) {
        const QByteArray line = source->readLine();
        if (line.size() > maxLineBytes) {
            refuseLongLine(source);
            return;
        }
        handle(WorkerProtocol::Message::decode(line));
    }
    if (source->bytesAvailable() > maxLineBytes)
        refuseLongLine(source);
}

// A worker that sends more than a line may hold is ended like a crashed one.
void ConversionWorker::refuseLongLine(QProcess *source)
{
    source->kill();
    if (source != process || !busy)
        return;
    killProcess();
    emit logLine("Error: the conversion worker sent a line longer than 16 MB: " + currentName);
    finishFile(ConversionOutcome::Failed);
}

void ConversionWorker::handle(const WorkerProtocol::Message &message)
{
    if (!busy)
        return;
    if (!cancelling)
        stallTimer.start();
    switch (message.type) {
    case WorkerProtocol::Message::Type::Log:
        emit logLine(LogText::escaped(message.line));
        break;
    case WorkerProtocol::Message::Type::Progress:
        emit progress(message.done, message.total);
        break;
    case WorkerProtocol::Message::Type::Facts:
        emit factsRead(RecordingFacts::fromJson(message.facts));
        break;
    case WorkerProtocol::Message::Type::Finished:
        channels = message.channels;
        sweeps = message.sweeps;
        failedSweeps = message.sweepsFailed;
        rate = message.sampleRate;
        names = message.channelNames;
        lines = message.digitalLines;
        if (process)
            retireProcess();
        finishFile(checked(message));
        break;
    default:
        break;
    }
}

// A worker's word that it converted a file counts only when the document is
// there, a regular file of the size it reported.
ConversionOutcome ConversionWorker::checked(const WorkerProtocol::Message &finished)
{
    if (finished.outcome != ConversionOutcome::Converted || currentOutput.isEmpty())
        return finished.outcome;
    const QFileInfo document(currentOutput);
    if (document.isFile() && document.size() == finished.documentBytes)
        return ConversionOutcome::Converted;
    emit logLine("Error: the conversion worker reported a document that is not there: " + currentOutput);
    return ConversionOutcome::Failed;
}

void ConversionWorker::processFailedToStart(int error)
{
    if (error != QProcess::FailedToStart)
        return;
    detachProcess();
    if (!busy)
        return;
    emit logLine("Error: could not start the conversion worker: " + program);
    finishFile(ConversionOutcome::Failed);
}

// The worker ended on its own: a crash, an abort, the memory limit, a kill.
void ConversionWorker::processEnded()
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

void ConversionWorker::stalled()
{
    const quint64 file = fileNumber;
    readMessages();
    if (!busy || fileNumber != file || cancelling)
        return;
    killProcess();
    reportStoppedUnexpectedly();
}

void ConversionWorker::graceEnded()
{
    const quint64 file = fileNumber;
    readMessages();
    if (!busy || fileNumber != file)
        return;
    killProcess();
    finishFile(ConversionOutcome::Cancelled);
}

// The process stays readable until the event loop deletes it; it no longer
// signals anything here.
QProcess *ConversionWorker::detachProcess()
{
    QProcess *detached = process;
    process = nullptr;
    detached->disconnect(this);
    detached->deleteLater();
    return detached;
}

// Its file done, the worker ends on its own once its input closes.
void ConversionWorker::retireProcess()
{
    QProcess *retired = process;
    process = nullptr;
    retired->disconnect(this);
    if (retired->state() == QProcess::NotRunning) {
        retired->deleteLater();
        return;
    }
    connect(retired, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), retired,
            &QObject::deleteLater);
    retired->closeWriteChannel();
}

void ConversionWorker::killProcess()
{
    QProcess *killed = detachProcess();
    killed->kill();
    killed->waitForFinished();
}

void ConversionWorker::reportStoppedUnexpectedly()
{
    emit logLine("Error: the conversion stopped unexpectedly, the file may be damaged: "
                 + currentName);
    finishFile(ConversionOutcome::Failed);
}

void ConversionWorker::finishFile(ConversionOutcome outcome)
{
    busy = false;
    cancelling = false;
    stallTimer.stop();
    graceTimer.stop();
    emit finished(outcome);
}
