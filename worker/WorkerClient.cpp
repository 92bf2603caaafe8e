#include "worker/WorkerClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
const int defaultStallTimeout = 30000;
const int cancelGrace = 2000;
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
}

WorkerClient::~WorkerClient()
{
    // The owner may be half destroyed already: it hears nothing more.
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

int WorkerClient::channelCount() const
{
    return channels;
}

int WorkerClient::sweepCount() const
{
    return sweeps;
}

int WorkerClient::sweepsFailed() const
{
    return failedSweeps;
}

void WorkerClient::setFaultForTesting(WorkerProtocol::Fault fault)
{
    nextFault = fault;
}

void WorkerClient::setDigitalIncluded(bool included)
{
    digital = included;
}

double WorkerClient::sampleRate() const
{
    return rate;
}

QStringList WorkerClient::channelNames() const
{
    return names;
}

QStringList WorkerClient::digitalLines() const
{
    return lines;
}

void WorkerClient::convert(const QString &inputPath, const QString &outputPath,
                               const QString &displayName)
{
    WorkerProtocol::Message request = WorkerProtocol::convertRequest(inputPath, outputPath, nextFault);
    request.digital = digital;
    request.name = displayName;
    nextFault = WorkerProtocol::Fault::None;
    startFile(request);
}

void WorkerClient::inspect(const QString &inputPath, const QString &displayName)
{
    WorkerProtocol::Message request = WorkerProtocol::infoRequest(inputPath, digital);
    request.name = displayName;
    startFile(request);
}

void WorkerClient::startFile(const WorkerProtocol::Message &request)
{
    if (busy) {
        qWarning("WorkerClient::convert: a file is still being converted");
        emit finished(ConversionOutcome::Failed);
        return;
    }
    busy = true;
    cancelling = false;
    ++fileNumber;
    currentName = request.name.isEmpty() ? QFileInfo(request.input).fileName() : request.name;
    channels = 0;
    sweeps = 0;
    failedSweeps = 0;
    rate = 0;
    names.clear();
    lines.clear();
    if (!process)
        startProcess();
    // Written once the process has started; a start that fails is reported
    // through processFailedToStart.
    send(request);
    stallTimer.start();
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
    if (busy)
        finishFile(ConversionOutcome::Cancelled);
}

void WorkerClient::startProcess()
{
    process = new QProcess(this);
#ifdef STELVAR_SANITIZE
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#else
    // The library prints its own error stacks there; every failure that
    // matters already is a log line.
    process->setStandardErrorFile(QProcess::nullDevice());
#endif
    connect(process, &QProcess::readyReadStandardOutput, this, &WorkerClient::readMessages);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &WorkerClient::processEnded);
    connect(process, &QProcess::errorOccurred, this, &WorkerClient::processFailedToStart);
    process->start(program, {QString::fromLatin1(workerOption)});
}

void WorkerClient::send(const WorkerProtocol::Message &message)
{
    // No process: it failed to start, and the file has been finished for it.
    if (process)
        process->write(message.encode());
}

void WorkerClient::readMessages()
{
    readFrom(process);
}

void WorkerClient::readFrom(QProcess *source)
{
    while (source->canReadLine())
        handle(WorkerProtocol::Message::decode(source->readLine()));
}

void WorkerClient::handle(const WorkerProtocol::Message &message)
{
    if (!busy)
        return;
    if (!cancelling)
        stallTimer.start();
    switch (message.type) {
    case WorkerProtocol::Message::Type::Log:
        emit logLine(message.line);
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
        finishFile(message.outcome);
        break;
    default:
        break;
    }
}

void WorkerClient::processFailedToStart(int error)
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

void WorkerClient::killProcess()
{
    QProcess *killed = detachProcess();
    killed->kill();
    killed->waitForFinished();
}

void WorkerClient::reportStoppedUnexpectedly()
{
    emit logLine("Error: the conversion stopped unexpectedly, the file may be damaged: "
                 + currentName);
    finishFile(ConversionOutcome::Failed);
}

void WorkerClient::finishFile(ConversionOutcome outcome)
{
    busy = false;
    cancelling = false;
    stallTimer.stop();
    graceTimer.stop();
    emit finished(outcome);
}
