#ifndef REQUESTSERVER_H
#define REQUESTSERVER_H

#include "conversion/ConversionEngine.h"
#include "worker/WorkerProtocol.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <mutex>

// Serves one request at a time with the engine, in the process that parses
// recordings: its lines, progress and result go out as replies, each written
// whole whichever thread sends it. Used by a forked child (ConfinedChild) and
// by a worker that cannot fork (UnforkedWorker).
class RequestServer
{
public:
    explicit RequestServer(std::FILE *output = stdout);
    RequestServer(const RequestServer &) = delete;
    RequestServer &operator=(const RequestServer &) = delete;

    // Test builds only: called with the request's fault after every progress
    // report, when the document is open and partly written. A release worker
    // sets none, so that no client can make it crash or stall.
    using FaultHandler = std::function<void(WorkerProtocol::Fault fault)>;
    void setFaultHandler(const FaultHandler &handler);

    // With files, reads and writes only through descriptors another process
    // opened, and names nothing.
    void serve(const WorkerProtocol::Message &request, const WorkerFiles *files);
    // Safe from any thread and from a signal handler's flag.
    void cancel();
    void clearCancel();
    ConversionEngine &conversionEngine() { return engine; }
    void send(const WorkerProtocol::Message &message);

private:
    void reportProgress(qint64 done, qint64 total);

    std::FILE *output;
    ConversionEngine engine;
    std::mutex outputMutex;
    QElapsedTimer sinceProgress;
    qint64 doneSent = -1;
    // Lines are written at once except between the last samples and the result.
    bool holdingEnd = false;
    WorkerProtocol::Fault fault = WorkerProtocol::Fault::None;
    FaultHandler faultHandler;
};

#endif
