#ifndef WORKERHOST_H
#define WORKERHOST_H

#include "worker/RequestServer.h"

#include <QByteArray>

class ForkedChild;
struct WorkerFiles;

// The worker process: sets the process up once, then serves each request in
// a child forked for it (ConfinedChild). It opens the request's files itself
// (the recording read-only, the document unnamed in its folder) and hands
// the child only their descriptors; the child confines itself before it
// reads a byte. It never parses a recording. What the child sends is data to
// check (WorkerProtocol::ReplyReader): its log lines and progress are passed
// on, up to its result; then it is ended, and only a document this process
// has checked gets its name. A child that ends abnormally ends the worker the
// same way, so the client sees a crashed worker; one that breaks the
// protocol is ended and its file fails. (A file's deadline is its client's:
// the child dies with its worker.)
// Where the system cannot fork, the worker serves files itself
// (UnforkedWorker).
class WorkerHost
{
public:
    // Serves requests until standard input closes; returns the exit code.
    int run();

    // Test builds only: passed on to each file's child.
    void setFaultHandler(const RequestServer::FaultHandler &handler);
    // Whether children confine themselves; for debugging only.
    void setConfined(bool confine);

    // What a child may write into its document, from its recording's size.
    static qint64 mostDocumentBytes(qint64 recordingBytes);

private:
    bool nextLine(QByteArray &line);
    void handle(const QByteArray &line);
    void serveInChild(const WorkerProtocol::Message &request);
    bool relay(ForkedChild &child, const WorkerProtocol::Message &request, WorkerProtocol::Message &result);
    void passOnInput(ForkedChild &child);
    bool checkedDocument(WorkerFiles &files, const QString &documentPath, qint64 reportedBytes, bool nwb);

    RequestServer::FaultHandler faultHandler;
    QByteArray filter;
    bool confined = true;
    QByteArray pendingInput;
    bool inputEnded = false;
};

#endif
