#include "worker/WorkerHost.h"

#include "conversion/ConversionEngine.h"
#include "platform/ForkedChild.h"
#include "platform/ProcessLimits.h"

#include <cstdio>
#include <cstdlib>

namespace {
const int readBytes = 64 * 1024;

void setUpProcess()
{
    // A Ctrl+C or a termination request reaches the whole process group; the
    // front end answers it by cancelling, and the worker ends when its input
    // closes. Otherwise a worker killed that way would pass for a damaged file.
    ProcessLimits::ignoreTerminationRequests();
    ProcessLimits::limitWorkerMemory();
    // A file-size limit (common on clusters) then fails a write, which is
    // reported, instead of killing the worker as if the input were damaged.
    ProcessLimits::ignoreFileSizeSignal();
    ProcessLimits::endAtOnceOnCrash();
    ConversionEngine::setUpProcess();
}

// Only while no child runs: the children write to the same output.
void reply(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

int WorkerHost::run()
{
    setUpProcess();
    if (!ForkedChild::available()) {
        WorkerSession session;
        session.setFaultHandler(faultHandler);
        return session.run();
    }
    ForkedChild child;
    QByteArray pending;
    for (;;) {
        if (!child.waitForInputOrEnd()) {
            child.finish();
            continue;
        }
        const QByteArray bytes = ForkedChild::readInput(readBytes);
        if (bytes.isEmpty())
            break;
        pending += bytes;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            handle(pending.left(end + 1), child);
            pending.remove(0, end + 1);
        }
    }
    // The child's input closes too: it cancels its file and ends.
    child.finish();
    return 0;
}

void WorkerHost::setFaultHandler(const WorkerSession::FaultHandler &handler)
{
    faultHandler = handler;
}

void WorkerHost::handle(const QByteArray &line, ForkedChild &child)
{
    const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line.trimmed());
    if (request.type == WorkerProtocol::Message::Type::Convert
        || request.type == WorkerProtocol::Message::Type::Info)
        serveInChild(line, child);
    else if (request.type == WorkerProtocol::Message::Type::Cancel)
        child.send(line);
}

void WorkerHost::serveInChild(const QByteArray &line, ForkedChild &child)
{
    // The previous file has been reported: its child is ending.
    child.finish();
    switch (child.start()) {
    case ForkedChild::Side::Child: {
        WorkerSession session;
        session.setFaultHandler(faultHandler);
        session.endAfterFile();
        std::_Exit(session.run());
    }
    case ForkedChild::Side::Parent:
        child.send(line);
        break;
    case ForkedChild::Side::Failed:
        // Without a child the file fails for what it is, not as damaged.
        reply(WorkerProtocol::logReply(
                {LogEntry::Severity::Error, "Error: the conversion could not start: no process for it"}));
        reply(WorkerProtocol::finishedReply(ConversionResult()));
        break;
    }
}
