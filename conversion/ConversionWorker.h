#ifndef CONVERSIONWORKER_H
#define CONVERSIONWORKER_H

#include "conversion/ConversionOutcome.h"
#include "conversion/RecordingFacts.h"
#include "conversion/WorkerProtocol.h"

#include <QObject>
#include <QTimer>

class QProcess;

// Converts files in a worker process, so that a file that crashes the HDF5
// library or loops forever in it costs only that file. Asynchronous: every
// result comes as a signal and the caller's event loop keeps running.
class ConversionWorker : public QObject
{
    Q_OBJECT

public:
    explicit ConversionWorker(const QString &program = defaultProgram(), QObject *parent = nullptr);
    // Stops the worker process and waits for it, without emitting signals.
    ~ConversionWorker() override;

    // stelvar-convert beside the running executable.
    static QString defaultProgram();
    // How long a file may go without any word from the worker; default 30000.
    void setStallTimeout(int milliseconds);
    bool isBusy() const;

    // One file at a time: starts a worker when none runs. An empty outputPath
    // puts the document beside the input; the log names the input by
    // displayName, by default its file name.
    void convert(const QString &inputPath, const QString &outputPath = QString(),
                 const QString &displayName = QString());
    // Reads what the file holds without converting it: factsRead, then
    // finished (Converted when its header could be read).
    void inspect(const QString &inputPath, const QString &displayName = QString());
    // For the files started after it: whether documents get the recording's
    // digital input lines.
    void setDigitalIncluded(bool included);
    // The running file ends as Cancelled; a worker that does not stop within
    // a short grace is killed.
    void cancel();
    // Ends the worker process (cancelling a running file) and waits for it.
    void stop();

    // The counts of the last file that converted, for reports.
    int channelCount() const;
    int sweepCount() const;
    // Sweeps that could not be read, missing from the last document.
    int sweepsFailed() const;
    double sampleRate() const;
    QStringList channelNames() const;
    // The digital lines the document holds.
    QStringList digitalLines() const;

    // For tests: the worker crashes or stalls in the middle of the next file.
    void setFaultForTesting(WorkerProtocol::Fault fault);

signals:
    void logLine(const QString &line);
    void factsRead(const RecordingFacts &facts);
    void progress(qint64 done, qint64 total);
    // Exactly once per convert().
    void finished(ConversionOutcome outcome);

private:
    void startFile(const WorkerProtocol::Message &request);
    void startProcess();
    void send(const WorkerProtocol::Message &message);
    void readMessages();
    void readFrom(QProcess *source);
    void refuseLongLine(QProcess *source);
    void handle(const WorkerProtocol::Message &message);
    ConversionOutcome checked(const WorkerProtocol::Message &finished);
    void processFailedToStart(int error);
    void processEnded();
    void stalled();
    void graceEnded();
    QProcess *detachProcess();
    void retireProcess();
    void killProcess();
    void reportStoppedUnexpectedly();
    void finishFile(ConversionOutcome outcome);

    QString program;
    QProcess *process = nullptr;
    QTimer stallTimer;
    QTimer graceTimer;
    QString currentName;
    // The document of the running conversion; empty for facts.
    QString currentOutput;
    bool busy = false;
    // Tells a file's end from a next file started by a receiver of finished().
    quint64 fileNumber = 0;
    bool cancelling = false;
    int channels = 0;
    int sweeps = 0;
    int failedSweeps = 0;
    double rate = 0;
    QStringList names;
    QStringList lines;
    bool digital = false;
    WorkerProtocol::Fault nextFault = WorkerProtocol::Fault::None;
};

#endif
