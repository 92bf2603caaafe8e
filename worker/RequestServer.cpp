#include "worker/RequestServer.h"

#include "conversion/LogText.h"

namespace {
// About 20 progress messages a second.
const qint64 progressInterval = 50;
}

RequestServer::RequestServer(std::FILE *output)
    : output(output)
{
    // Cut where it is made: a line of a recording's names can be longer than
    // any reply may be.
    engine.setLogSink([this](LogEntry entry) {
        entry.text = LogText::cut(entry.text, WorkerProtocol::maxLogChars);
        entry.detail = LogText::cut(entry.detail, WorkerProtocol::maxLogChars);
        send(WorkerProtocol::logReply(entry));
    });
    engine.setProgressSink([this](qint64 done, qint64 total) { reportProgress(done, total); });
}

void RequestServer::setFaultHandler(const FaultHandler &handler)
{
    faultHandler = handler;
}

void RequestServer::serve(const WorkerProtocol::Message &request, const WorkerFiles *files)
{
    fault = request.fault;
    sinceProgress.start();
    doneSent = -1;
    switch (request.type) {
    case WorkerProtocol::Message::Type::Info:
        send(WorkerProtocol::finishedReply(engine.inspect(request.request, files)));
        break;
    case WorkerProtocol::Message::Type::Preview:
        send(WorkerProtocol::finishedReply(engine.preview(request.previewRequest, files)));
        break;
    default:
        send(WorkerProtocol::finishedReply(engine.convert(request.request, files)));
        break;
    }
    holdingEnd = false;
}

void RequestServer::cancel()
{
    engine.cancel();
}

void RequestServer::clearCancel()
{
    engine.clearCancel();
}

void RequestServer::reportProgress(qint64 done, qint64 total)
{
    // The end of the work is told once, however many steps reach it; the
    // first step only once the work has taken a while, so that a small file
    // sends its end alone, or at once by a worker a test holds there.
    const bool told = done == total && done == doneSent;
    const bool held = fault != WorkerProtocol::Fault::None && doneSent < 0;
    if (!told && (done == total || held || sinceProgress.elapsed() >= progressInterval)) {
        // What follows the last samples (the document's lines, the result)
        // comes within moments: it goes out with the result, in one write,
        // and the host wakes once for all of it. A test's fault may end the
        // child here, so its report goes out at once.
        holdingEnd = done == total && total > 0 && fault == WorkerProtocol::Fault::None;
        send(WorkerProtocol::progressReply(done, total));
        doneSent = done;
        sinceProgress.start();
    }
    if (faultHandler && fault != WorkerProtocol::Fault::None)
        faultHandler(fault);
}

void RequestServer::send(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    if (!holdingEnd || message.type == WorkerProtocol::Message::Type::Finished)
        std::fflush(output);
}
