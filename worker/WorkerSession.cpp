#include "worker/WorkerSession.h"

#include "platform/ForkedChild.h"
#include "platform/Sandbox.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// About 20 progress messages a second.
const qint64 progressInterval = 50;
// After its input closes, the worker waits this long for a cancelled
// conversion before it ends regardless.
const auto endGrace = std::chrono::seconds(2);

// The one session of a child forked for one request, for its cancel signal.
WorkerSession *confinedSession = nullptr;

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
    engine.setLogSink([this](const LogEntry &entry) { send(WorkerProtocol::logReply(entry)); });
    engine.setProgressSink([this](qint64 done, qint64 total) { reportProgress(done, total); });
}

WorkerSession::~WorkerSession()
{
    cancel();
    waitForConversion();
}

int WorkerSession::run()
{
    QByteArray line;
    while (readLine(input, line)) {
        const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line);
        if (request.type == WorkerProtocol::Message::Type::Convert
            || request.type == WorkerProtocol::Message::Type::Info
            || request.type == WorkerProtocol::Message::Type::Preview)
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
    // A cancel that came after the last file ended is not meant for this one.
    engine.clearCancel();
    converting = true;
    try {
        conversion = std::thread([this, request] {
            serve(request, nullptr);
            converting = false;
        });
    } catch (const std::system_error &error) {
        // Without its thread the file fails for what it is, not as damaged.
        converting = false;
        send(WorkerProtocol::logReply({LogEntry::Severity::Error,
                                       QString("Error: the conversion could not start: %1")
                                               .arg(QString::fromLocal8Bit(error.what()))}));
        send(WorkerProtocol::finishedReply(ConversionResult()));
    }
}

// Its threads start between the two steps of confinement: once the filter is
// in place, none may start.
void WorkerSession::serveConfined(const WorkerProtocol::Message &request, const WorkerFiles &files,
                                  const QByteArray &filter, bool confine)
{
    QString problem = confine ? Sandbox::closeFileSystem() : QString();
    if (ConversionEngine::readsAhead(files.inputBytes))
        engine.startThreads();
    confinedSession = this;
    ForkedChild::whenAskedToCancel([] { confinedSession->cancel(); });
    if (confine && problem.isEmpty())
        problem = Sandbox::loadFilter(filter);
    if (!problem.isEmpty()) {
        send(WorkerProtocol::logReply(
                {LogEntry::Severity::Error, "Error: the worker could not be confined: " + problem}));
        send(WorkerProtocol::finishedReply(ConversionResult()));
    } else {
        serve(request, &files);
    }
    // Reported in full: nothing of a forked child needs tearing down.
    std::_Exit(0);
}

void WorkerSession::serve(const WorkerProtocol::Message &request, const WorkerFiles *files)
{
    ConversionResult result;
    if (request.type == WorkerProtocol::Message::Type::Info) {
        // Converted, with the facts, when the header could be read.
        result.facts = engine.inspect(request.request, files);
        if (result.facts.ok)
            result.outcome = ConversionOutcome::Converted;
    } else if (request.type == WorkerProtocol::Message::Type::Preview) {
        fault = request.fault;
        sinceProgress.start();
        doneSent = -1;
        result = engine.preview(request.preview, files);
    } else {
        fault = request.fault;
        sinceProgress.start();
        doneSent = -1;
        result = engine.convert(request.request, files);
    }
    send(WorkerProtocol::finishedReply(result));
    holdingEnd = false;
}

void WorkerSession::cancel()
{
    engine.cancel();
}

void WorkerSession::setFaultHandler(const FaultHandler &handler)
{
    faultHandler = handler;
}

void WorkerSession::reportProgress(qint64 done, qint64 total)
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

// Each message is written whole and at once, whichever thread sends it.
void WorkerSession::send(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    if (!holdingEnd || message.type == WorkerProtocol::Message::Type::Finished)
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
