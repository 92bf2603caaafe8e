// A conversion worker for tests: it honours the fault that a convert request
// names, which a release worker ignores, by crashing, stalling or running out
// of memory with the document open and partly written.

#include "worker/WorkerHost.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

const size_t blockBytes = size_t(64) << 20;
// Far past the worker's cap, and far below the test machine's memory.
const size_t mostBlocks = 64;

void reply(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Takes memory 64 MB at a time, touching every page so that it counts, as a
// file that needs far more than the cap. Where the cap fails an allocation,
// the file fails as the sweep writer reports a shortage; otherwise the
// worker holds what it got, for the front end to end it.
void exhaustMemory()
{
    static std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(mostBlocks);
    try {
        while (blocks.size() < mostBlocks) {
            blocks.emplace_back(new char[blockBytes]);
            std::memset(blocks.back().get(), 1, blockBytes);
        }
    } catch (const std::bad_alloc &) {
        blocks.clear();
        reply(WorkerProtocol::logReply(
                {LogEntry::Severity::Error, "Error: not enough memory to convert the sweep"}));
        reply(WorkerProtocol::finishedReply(ConversionResult()));
        std::_Exit(0);
    }
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    WorkerHost host;
    host.setFaultHandler([](WorkerProtocol::Fault fault) {
        if (fault == WorkerProtocol::Fault::Crash)
            std::abort();
        if (fault == WorkerProtocol::Fault::Memory)
            exhaustMemory();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    return host.run();
}
