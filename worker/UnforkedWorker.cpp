#include "worker/UnforkedWorker.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace {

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

UnforkedWorker::UnforkedWorker(std::FILE *input, std::FILE *output)
    : input(input), server(output)
{
}

UnforkedWorker::~UnforkedWorker()
{
    server.cancel();
    waitForConversion();
}

void UnforkedWorker::setFaultHandler(const RequestServer::FaultHandler &handler)
{
    server.setFaultHandler(handler);
}

int UnforkedWorker::run()
{
    QByteArray line;
    while (readLine(input, line)) {
        const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line);
        if (request.type == WorkerProtocol::Message::Type::Convert
            || request.type == WorkerProtocol::Message::Type::Info
            || request.type == WorkerProtocol::Message::Type::Preview)
            start(request);
        else if (request.type == WorkerProtocol::Message::Type::Cancel)
            server.cancel();
    }
    endAfterInputClosed();
    return 0;
}

void UnforkedWorker::start(const WorkerProtocol::Message &request)
{
    // The front end asks for one file at a time; a second request waits.
    waitForConversion();
    // A cancel that came after the last file ended is not meant for this one.
    server.clearCancel();
    converting = true;
    try {
        conversion = std::thread([this, request] {
            server.serve(request, nullptr);
            converting = false;
        });
    } catch (const std::system_error &) {
        // Without its thread the file fails for what it is, not as damaged.
        converting = false;
        server.send(WorkerProtocol::logReply({LogLine::fact(LogLine::Kind::NoProcess, {})}));
        server.send(WorkerProtocol::failedReply());
    }
}

void UnforkedWorker::waitForConversion()
{
    if (conversion.joinable())
        conversion.join();
}

// A front end that closed the input, or died, wants no more: cancel and end,
// without waiting long for a conversion stuck in the library.
void UnforkedWorker::endAfterInputClosed()
{
    server.cancel();
    const auto deadline = std::chrono::steady_clock::now() + endGrace;
    while (converting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (converting)
        std::_Exit(1);
    waitForConversion();
}
