#ifndef WORKERHOST_H
#define WORKERHOST_H

#include "worker/WorkerSession.h"

#include <QByteArray>

class ForkedChild;
struct WorkerFiles;

// The worker process: sets the process up once, then serves each request in
// a child forked for it. It opens the request's files itself (the recording
// read-only, the document unnamed in its folder) and hands the child only
// their descriptors; the child confines itself before it reads a byte. It
// never parses a recording. What the child sends is data to check: its log
// lines and progress are passed on, up to its result; then it is ended, and
// only a document this process has checked gets its name. A child that ends
// abnormally ends the worker the same way, so the client sees a crashed
// worker. Where the system cannot fork, the worker serves files itself.
class WorkerHost
{
public:
    // Serves requests until standard input closes; returns the exit code.
    int run();

    // Test builds only: passed on to each file's session.
    void setFaultHandler(const WorkerSession::FaultHandler &handler);
    // Whether children confine themselves; for debugging only.
    void setConfined(bool confine);

    // What a child may write into its document, from its recording's size.
    static qint64 mostDocumentBytes(qint64 recordingBytes);

private:
    bool nextLine(QByteArray &line);
    void handle(const QByteArray &line);
    void serveInChild(const WorkerProtocol::Message &request);
    bool relay(ForkedChild &child, ConversionResult &result);
    bool relayLine(const QByteArray &line, ConversionResult &result);
    void passOnInput(ForkedChild &child);
    ConversionResult checkedDocument(const ConversionResult &result, WorkerFiles &files,
                                     const QString &documentPath);

    WorkerSession::FaultHandler faultHandler;
    QByteArray filter;
    bool confined = true;
    QByteArray pendingInput;
    bool inputEnded = false;
    qint64 lastDone = -1;
};

#endif
