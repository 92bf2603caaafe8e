#ifndef UNFORKEDWORKER_H
#define UNFORKEDWORKER_H

#include "worker/RequestServer.h"

#include <atomic>
#include <cstdio>
#include <thread>

// The worker where the system cannot fork a child per file (Windows): it
// converts the files requested on standard input itself, the engine on a
// thread of its own so that a cancel request is read while it works. The
// process is set up by WorkerHost.
class UnforkedWorker
{
public:
    UnforkedWorker(std::FILE *input = stdin, std::FILE *output = stdout);
    ~UnforkedWorker();
    UnforkedWorker(const UnforkedWorker &) = delete;
    UnforkedWorker &operator=(const UnforkedWorker &) = delete;

    void setFaultHandler(const RequestServer::FaultHandler &handler);
    // Serves requests until the input closes; returns the exit code.
    int run();

private:
    void start(const WorkerProtocol::Message &request);
    void waitForConversion();
    void endAfterInputClosed();

    std::FILE *input;
    RequestServer server;
    std::thread conversion;
    std::atomic_bool converting{false};
};

#endif
