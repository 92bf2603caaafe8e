#ifndef WORKERSESSION_H
#define WORKERSESSION_H

#include "conversion/ConversionEngine.h"
#include "worker/WorkerProtocol.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

// The worker's side of the protocol for one file: converts the file requested
// on standard input, confined to it, and reports on standard output. The
// process is set up by WorkerHost. The
// engine runs on a thread of its own, so that a cancel request is read while
// it works.
class WorkerSession
{
public:
    WorkerSession(std::FILE *input = stdin, std::FILE *output = stdout);
    ~WorkerSession();
    WorkerSession(const WorkerSession &) = delete;
    WorkerSession &operator=(const WorkerSession &) = delete;

    // Serves requests until the input closes; returns the exit code.
    int run();
    // Ends the process as soon as its file has been reported, for a child
    // forked for that file.
    void endAfterFile();

    // Test builds only: called with the request's fault after every progress
    // report, when the document is open and partly written. A release worker
    // sets none, so that no client can make it crash or stall.
    using FaultHandler = std::function<void(WorkerProtocol::Fault fault)>;
    void setFaultHandler(const FaultHandler &handler);

private:
    void confineTo(const WorkerProtocol::Message &request);
    void start(const WorkerProtocol::Message &request);
    void convert(const WorkerProtocol::Message &request);
    void inspect(const WorkerProtocol::Message &request);
    void cancel();
    void reportProgress(qint64 done, qint64 total);
    void send(const WorkerProtocol::Message &message);
    void waitForConversion();
    void endAfterInputClosed();

    std::FILE *input;
    std::FILE *output;
    ConversionEngine engine;
    std::thread conversion;
    std::atomic_bool converting{false};
    bool confined = false;
    bool endingAfterFile = false;
    std::mutex outputMutex;
    // Owned by the conversion thread.
    QElapsedTimer sinceProgress;
    WorkerProtocol::Fault fault = WorkerProtocol::Fault::None;
    FaultHandler faultHandler;
};

#endif
