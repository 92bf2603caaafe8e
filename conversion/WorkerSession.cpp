#include "conversion/WorkerSession.h"

#include "platform/ProcessLimits.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Far above what a conversion needs, so that only a file declaring absurd
// sizes reaches it.
const qint64 memoryLimit = qint64(4) << 30;
// About 20 progress messages a second.
const qint64 progressInterval = 50;
// After its input closes, the worker waits this long for a cancelled
// conversion before it ends regardless.
const auto endGrace = std::chrono::seconds(2);

bool readLine(std::FILE *file, QByteArray &line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        line.append(char(c));
    }
    return !line.isEmpty();
}

} // namespace

WorkerSession::WorkerSession(std::FILE *input, std::FILE *output)
    : input(input), output(output)
{
    engine.setLogSink([this](const QString &line) {
        if (cancelRequested)
            engine.cancel();
        send(WorkerProtocol::logReply(line));
    });
    engine.setProgressSink([this](qint64 done, qint64 total) { reportProgress(done, total); });
}

WorkerSession::~WorkerSession()
{
    cancel();
    waitForConversion();
}

int WorkerSession::run()
{
    // A Ctrl+C or a termination request reaches the whole process group; the
    // front end answers it by cancelling, and the worker ends when its input
    // closes. Otherwise a worker killed that way would pass for a damaged file.
    ProcessLimits::ignoreTerminationRequests();
#ifndef STELVAR_SANITIZE
    // The sanitizers reserve far more address space than any limit allows.
    ProcessLimits::limitMemory(memoryLimit);
#endif
    QByteArray line;
    while (readLine(input, line)) {
        const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line);
        if (request.type == WorkerProtocol::Message::Type::Convert)
            start(request);
        else if (request.type == WorkerProtocol::Message::Type::Cancel)
            cancel();
    }
    endAfterInputClosed();
    return 0;
}

void WorkerSession::start(const WorkerProtocol::Message &request)
{
    // The front end asks for one file at a time; a second request waits.
    waitForConversion();
    cancelRequested = false;
    converting = true;
    conversion = std::thread([this, request] {
        convert(request);
        converting = false;
    });
}

void WorkerSession::convert(const WorkerProtocol::Message &request)
{
    fault = request.fault;
    sinceProgress.invalidate();
    const ConversionEngine::Outcome outcome = engine.convert(request.input, request.output, request.name);
    const bool converted = outcome == ConversionEngine::Outcome::Converted;
    send(WorkerProtocol::finishedReply(outcome, converted ? engine.channelCount() : 0,
                                       converted ? engine.sweepCount() : 0));
}

// The engine forgets a cancel given before its conversion starts, so the
// request is kept and given again from the engine's own callbacks.
void WorkerSession::cancel()
{
    cancelRequested = true;
    engine.cancel();
}

void WorkerSession::reportProgress(qint64 done, qint64 total)
{
    if (cancelRequested)
        engine.cancel();
    if (done == total || !sinceProgress.isValid() || sinceProgress.elapsed() >= progressInterval) {
        send(WorkerProtocol::progressReply(done, total));
        sinceProgress.start();
    }
    injectFault();
}

// Both faults strike with the document open and partly written.
void WorkerSession::injectFault()
{
    if (fault == WorkerProtocol::Fault::Crash)
        std::abort();
    if (fault == WorkerProtocol::Fault::Stall) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Each message is written whole and at once, whichever thread sends it.
void WorkerSession::send(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    std::fflush(output);
}

void WorkerSession::waitForConversion()
{
    if (conversion.joinable())
        conversion.join();
}

// A front end that closed the input, or died, wants no more: cancel and end,
// without waiting long for a conversion stuck in the library.
void WorkerSession::endAfterInputClosed()
{
    cancel();
    const auto deadline = std::chrono::steady_clock::now() + endGrace;
    while (converting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (converting)
        std::_Exit(1);
    waitForConversion();
}
