#ifndef WORKERCLIENT_H
#define WORKERCLIENT_H

#include "worker/WorkerProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class QProcess;
class WorkerProcessHandle;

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
    // How long a file may take however it advances, from its size: far more
    // than a conversion of that size takes.
    static qint64 deadlineSeconds(qint64 recordingBytes);
    // For tests: every file's deadline, in milliseconds.
    void setDeadlineForTesting(int milliseconds);
    bool isBusy() const;
    // Whether workers confine what reads recordings (default); off only
    // for debugging.
    void setConfined(bool confine);

    // One file at a time: starts a worker when none runs. Each request
    // ends with its own signal, exactly once.
    void convert(const ConversionRequest &request);
    // Reads what the file holds without converting it.
    void inspect(const ConversionRequest &request);
    // Works out what a picture of the recording shows.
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
    // Every line in the front end's words: a fact the worker sent is worded
    // here, of the file's names.
    void logged(const LogEntry &entry);
    void progress(qint64 done, qint64 total);
    void converted(const ConversionResult &result);
    void inspected(const InspectionResult &result);
    void previewed(const PreviewResult &result);

private:
    void startFile(const WorkerProtocol::Message &request);
    void startProcess();
    void send(const WorkerProtocol::Message &message);
    void readMessages();
    void readFrom(QProcess *source, bool whole);
    void handle(const WorkerProtocol::Message &message);
    void endBrokenWorker(const QString &why);
    bool documentIsThere(const ConversionResult &result);
    void processFailedToStart(int error);
    void processEnded();
    void stalled();
    void graceEnded();
    void deadlinePassed();
    void checkMemory();
    QProcess *detachProcess();
    void restartStallTimer();
    void killProcess();
    void logError(const QString &text);
    void logFact(LogLine::Kind kind, const QString &detail = QString());
    void reportStoppedUnexpectedly();
    void removeTemporaryDocuments();
    // Ended without a result from the worker.
    void finishFile(ConversionOutcome outcome);
    void finishFile(const WorkerProtocol::Message &result);

    QString program;
    bool confined = true;
    WorkerProcessHandle *process = nullptr;
    QTimer stallTimer;
    QTimer graceTimer;
    QTimer deadlineTimer;
    QTimer memoryTimer;
    int testDeadline = 0;
    // The running request, and what its lines name.
    WorkerProtocol::Message current;
    // In the words of the lines, names escaped.
    LogLine::Subject subject;
    // The document of the running conversion, as the file system names it;
    // empty for other requests.
    QString currentOutput;
    WorkerProtocol::ReplyReader replies;
    QDateTime currentStart;
    bool busy = false;
    // Distinguishes a file's end from the next file started by a receiver of
    // its end.
    quint64 fileNumber = 0;
    bool cancelling = false;
    WorkerProtocol::Fault nextFault = WorkerProtocol::Fault::None;
};

#endif
