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

// The worker's side of the protocol: converts the files requested on
// standard input and reports on standard output, the engine on a thread of
// its own so that a cancel request is read while it works. In a child forked
// for one request, it serves that request through the descriptors opened for
// it, confined first. The process is set up by WorkerHost.
class WorkerSession
{
public:
    WorkerSession(std::FILE *input = stdin, std::FILE *output = stdout);
    ~WorkerSession();
    WorkerSession(const WorkerSession &) = delete;
    WorkerSession &operator=(const WorkerSession &) = delete;

    // Serves requests until the input closes; returns the exit code.
    int run();
    // In a forked child: confines the process (unless confine is false),
    // serves request with files, cancels when its parent asks, and ends the
    // process. A child that cannot be confined converts nothing.
    [[noreturn]] void serveConfined(const WorkerProtocol::Message &request, const WorkerFiles &files,
                                    const QByteArray &filter, bool confine);

    // Test builds only: called with the request's fault after every progress
    // report, when the document is open and partly written. A release worker
    // sets none, so that no client can make it crash or stall.
    using FaultHandler = std::function<void(WorkerProtocol::Fault fault)>;
    void setFaultHandler(const FaultHandler &handler);

private:
    void start(const WorkerProtocol::Message &request);
    void serve(const WorkerProtocol::Message &request, const WorkerFiles *files);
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
    std::mutex outputMutex;
    // Owned by the conversion thread.
    QElapsedTimer sinceProgress;
    qint64 doneSent = -1;
    // Lines are written at once except between the last samples and the result.
    bool holdingEnd = false;
    WorkerProtocol::Fault fault = WorkerProtocol::Fault::None;
    FaultHandler faultHandler;
};

#endif
