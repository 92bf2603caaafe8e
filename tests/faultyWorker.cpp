// A conversion worker for tests: it honours the fault that a convert request
// names, which a release worker ignores, by crashing, stalling or running out
// of memory with the document open and partly written, or by breaking the
// protocol as hostile code in it would: advancing a hair at a time for ever,
// forging a front end's line, or reporting an impossible result.
//
// The tool asks for no fault. Put beside a copy of the tool as its worker,
// and started with STELVAR_STALL_ON=NAME in the environment, this worker
// stalls in every file of that name as if asked to: the tool's file is held
// at a known point until the tool cancels it.
//
// Started with STELVAR_FAULT=KIND, it does KIND in every file it is asked to
// convert, in place of any fault the request names:
//   oversized  writes a whole small document, then 16 MiB more than its
//              header gives, and reports it converted, of its true size;
//   chatter    sends 200 log lines of 100,000 characters each, then goes on.

#include "document/StelvarDocument.h"
#include "platform/ForkedChild.h"
#include "worker/WorkerHost.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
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

// The smallest document a writer could give: no sweep, no channel.
void writeOversizedDocument()
{
    StelvarDocument document;
    if (!document.openDescriptor(ForkedChild::documentDescriptor))
        std::abort();
    document.cutBackTo(0);
    document.writeHeader(1);
    document.writeTimeColumn(0, "Time (s)", 1, 1);
    document.writeNotes(QString(), "oversized");
    document.writeTraceRecords(0, 0);
    document.writeChannelRecords(0);
    if (!document.close())
        std::abort();
    const std::vector<char> junk(size_t(16) << 20, 'x');
    const off_t end = lseek(ForkedChild::documentDescriptor, 0, SEEK_END);
    if (end < 0 || write(ForkedChild::documentDescriptor, junk.data(), junk.size()) != ssize_t(junk.size()))
        std::abort();
    ConversionResult result;
    result.outcome = ConversionOutcome::Converted;
    result.documentBytes = qint64(end) + qint64(junk.size());
    reply(WorkerProtocol::finishedReply(result));
    std::_Exit(0);
}

void chatter()
{
    static bool told = false;
    if (std::exchange(told, true))
        return;
    for (int line = 0; line < 200; ++line)
        reply(WorkerProtocol::logReply({LogEntry::Severity::Warning,
                                        QString("Warning: chatter %1 ").arg(line) + QString(100000, 'x')}));
}

bool makePipe(int ends[2])
{
#ifdef Q_OS_WIN
    return _pipe(ends, 1 << 16, _O_BINARY) == 0;
#else
    return pipe(ends) == 0;
#endif
}

// The requests on standard input pass through a pipe, those that convert a
// file of that name (any file, for an empty name) with the stall fault added.
void stallOn(const QString &name)
{
    int relay[2];
    if (!makePipe(relay))
        std::abort();
    const int requests = dup(0);
    dup2(relay[0], 0);
    close(relay[0]);
    std::thread([requests, into = relay[1], name] {
        QByteArray pending;
        char buffer[4096];
        int count;
        while ((count = int(read(requests, buffer, sizeof buffer))) > 0) {
            pending.append(buffer, count);
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                WorkerProtocol::Message request = WorkerProtocol::Message::decode(pending.left(end));
                QByteArray line = pending.left(end + 1);
                pending.remove(0, end + 1);
                if (request.type == WorkerProtocol::Message::Type::Convert
                    && (name.isEmpty() || QFileInfo(request.request.input).fileName() == name)) {
                    request.fault = WorkerProtocol::Fault::Stall;
                    line = request.encode();
                }
                if (write(into, line.constData(), unsigned(line.size())) != line.size())
                    std::abort();
            }
        }
        close(into);
    }).detach();
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString stalled = qEnvironmentVariable("STELVAR_STALL_ON");
    if (!stalled.isEmpty())
        stallOn(stalled);
    const QString kind = qEnvironmentVariable("STELVAR_FAULT");
    if (!kind.isEmpty())
        stallOn(QString());
    WorkerHost host;
    host.setFaultHandler([kind](WorkerProtocol::Fault fault) {
        if (kind == "oversized")
            writeOversizedDocument();
        if (kind == "chatter")
            return chatter();
        if (fault == WorkerProtocol::Fault::Crash)
            std::abort();
        if (fault == WorkerProtocol::Fault::Memory)
            exhaustMemory();
        for (qint64 done = 1; fault == WorkerProtocol::Fault::Creep; ++done) {
            reply(WorkerProtocol::progressReply(done, qint64(1) << 40));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (fault == WorkerProtocol::Fault::Forge)
            reply(WorkerProtocol::logReply({LogEntry::Severity::Info, "Reading file: b.h5"}));
        if (fault == WorkerProtocol::Fault::Impossible) {
            ConversionResult result;
            result.outcome = ConversionOutcome::Converted;
            result.sweepsFailed = -1;
            reply(WorkerProtocol::finishedReply(result));
        }
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    return host.run();
}
