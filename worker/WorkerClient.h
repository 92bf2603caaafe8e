#ifndef WORKERCLIENT_H
#define WORKERCLIENT_H

#include "worker/WorkerProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class QProcess;
class WorkerProcess;

// Converts files in a worker process, so that a file that crashes the HDF5
// library or loops forever in it costs only that file. Asynchronous: every
// result comes as a signal and the caller's event loop keeps running.
class WorkerClient : public QObject
{
    Q_OBJECT

public:
    explicit WorkerClient(const QString &program = defaultProgram(), QObject *parent = nullptr);
    // Stops the worker process and waits for it, without emitting signals.
    ~WorkerClient() override;

    // stelvar-convert beside the running executable.
    static QString defaultProgram();
    // How long a file may go without any word from the worker; default 30000.
    void setStallTimeout(int milliseconds);
    bool isBusy() const;
    // Whether workers confine what reads recordings (default); off only
    // for debugging.
    void setConfined(bool confine);

    // One file at a time: starts a worker when none runs.
    void convert(const ConversionRequest &request);
    // Reads what the file holds without converting it: finished with the
    // facts (Converted when its header could be read).
    void inspect(const ConversionRequest &request);
    // Works out what a picture of the recording shows: finished with the
    // envelope in its preview (Converted when it answers the request within
    // its bounds).
    void preview(const PreviewRequest &request);
    // The running file ends as Cancelled; a worker that does not stop within
    // a short grace is killed.
    void cancel();
    // Ends the worker process (cancelling a running file) and waits for it.
    void stop();

    // For tests: the worker crashes, stalls or runs out of memory in the
    // middle of the next file or preview.
    void setFaultForTesting(WorkerProtocol::Fault fault);

signals:
    void logged(const LogEntry &entry);
    void progress(qint64 done, qint64 total);
    // Exactly once per convert() or inspect().
    void finished(const ConversionResult &result);

private:
    void startFile(const WorkerProtocol::Message &request);
    void startProcess();
    void send(const WorkerProtocol::Message &message);
    void readMessages();
    void readFrom(QProcess *source);
    void refuseLongLine(QProcess *source);
    void handle(const WorkerProtocol::Message &message);
    ConversionResult checked(const ConversionResult &result);
    ConversionResult checkedPreview(const ConversionResult &result);
    void processFailedToStart(int error);
    void processEnded();
    void stalled();
    void graceEnded();
    void checkMemory();
    QProcess *detachProcess();
    void restartStallTimer();
    void killProcess();
    void logError(const QString &text);
    void reportStoppedUnexpectedly();
    void removeTemporaryDocuments();
    void finishFile(ConversionOutcome outcome);
    void finishFile(const ConversionResult &result);

    QString program;
    bool confined = true;
    WorkerProcess *process = nullptr;
    QTimer stallTimer;
    QTimer graceTimer;
    QTimer memoryTimer;
    QString currentName;
    // The document of the running conversion; empty for facts.
    QString currentOutput;
    // The running preview, to check its answer against.
    bool previewing = false;
    PreviewRequest currentPreview;
    QDateTime currentStart;
    bool busy = false;
    // Distinguishes a file's end from the next file started by a receiver of
    // finished().
    quint64 fileNumber = 0;
    bool cancelling = false;
    // The running file's progress so far, which only news moves.
    qint64 lastDone = -1;
    WorkerProtocol::Fault nextFault = WorkerProtocol::Fault::None;
};

#endif
