#ifndef WORKERHOST_H
#define WORKERHOST_H

#include "worker/WorkerSession.h"

#include <QByteArray>

class ForkedChild;

// The worker process: sets the process up once, then serves each file in a
// forked child that confines itself to that file, so that many files cost
// one process start while each is converted in a box of its own. It never
// opens a recording itself. A child that ends abnormally ends the worker the
// same way, so the client sees a crashed worker. Where the system cannot
// fork, the worker process serves its one file itself.
class WorkerHost
{
public:
    // Serves requests until standard input closes; returns the exit code.
    int run();

    // Test builds only: passed on to each file's session.
    void setFaultHandler(const WorkerSession::FaultHandler &handler);

private:
    void handle(const QByteArray &line, ForkedChild &child);
    void serveInChild(const QByteArray &line, ForkedChild &child);

    WorkerSession::FaultHandler faultHandler;
};

#endif
