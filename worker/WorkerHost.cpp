#include "worker/WorkerHost.h"

#include "conversion/ConversionEngine.h"
#include "conversion/WrittenDocument.h"
#include "worker/ConfinedChild.h"
#include "worker/UnforkedWorker.h"
#include "platform/ForkedChild.h"
#include "platform/MemoryReuse.h"
#include "platform/ProcessLimits.h"
#include "platform/Sandbox.h"
#include "platform/WorkerFiles.h"
#include "worker/DocumentRoom.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
const int readBytes = 64 * 1024;
// Milliseconds: short beside a person reading a log, long beside a small file.
const qint64 relayDelay = 20;

// A document holds at most 64 bytes for each stored byte of samples (a
// 16-bit word of 16 digital lines becomes 16 doubles), stored bytes inflate
// at most 1,032-fold (deflate's greatest ratio), and its fixed records and
// titles take less than the allowance. A file whose document would take more
// (a sweep of fill values) is refused before a byte is written.
const qint64 documentBytesPerByte = 64 * 1032;
const qint64 documentAllowance = qint64(16) << 20;
// Far more than a conversion of that size takes; finite for one that spins.
const qint64 cpuSeconds = 600;
const qint64 bytesPerCpuSecond = qint64(4) << 20;
// Enough for a small recording's whole conversion, a few huge pages.
const qint64 childHeapBytes = qint64(4) << 20;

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
    Sandbox::protectMemory();
    ConversionEngine::setUpProcess();
}

// Only this process writes to the front end. Queued lines go out with the
// next reply, or when relay() holds them no longer: in one write, for which
// the front end wakes once.
void queueReply(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void reply(const WorkerProtocol::Message &message)
{
    queueReply(message);
    std::fflush(stdout);
}

void replyFact(LogLine::Kind kind, const QString &detail = QString())
{
    reply(WorkerProtocol::logReply({LogLine::fact(kind, {}, detail)}));
}

bool takeLine(QByteArray &buffer, QByteArray &line)
{
    const int end = buffer.indexOf('\n');
    if (end < 0)
        return false;
    line = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return true;
}

} // namespace

qint64 WorkerHost::mostDocumentBytes(qint64 recordingBytes)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    if (recordingBytes > (most - documentAllowance) / documentBytesPerByte)
        return most;
    return documentAllowance + recordingBytes * documentBytesPerByte;
}

int WorkerHost::run()
{
    setUpProcess();
    if (!ForkedChild::available()) {
        UnforkedWorker worker;
        worker.setFaultHandler(faultHandler);
        return worker.run();
    }
    if (confined && Sandbox::available())
        filter = Sandbox::compileFilter();
    QByteArray line;
    while (nextLine(line))
        handle(line);
    return 0;
}

void WorkerHost::setFaultHandler(const RequestServer::FaultHandler &handler)
{
    faultHandler = handler;
}

void WorkerHost::setConfined(bool confine)
{
    confined = confine;
}

// The next request, waiting for it while no child runs.
bool WorkerHost::nextLine(QByteArray &line)
{
    while (!takeLine(pendingInput, line)) {
        if (inputEnded)
            return false;
        const QByteArray bytes = ForkedChild::readInput(readBytes);
        inputEnded = bytes.isEmpty();
        pendingInput += bytes;
    }
    return true;
}

void WorkerHost::handle(const QByteArray &line)
{
    const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line.trimmed());
    if (request.type == WorkerProtocol::Message::Type::Convert
        || request.type == WorkerProtocol::Message::Type::Info
        || request.type == WorkerProtocol::Message::Type::Preview)
        serveInChild(request);
}

void WorkerHost::serveInChild(const WorkerProtocol::Message &request)
{
    const bool converting = request.type == WorkerProtocol::Message::Type::Convert;
    WorkerFiles files;
    files.openInput(request.request.input);
    if (converting && files.inputProblem == WorkerFiles::InputProblem::None)
        files.createDocument(request.request.documentPath());
    ForkedChild::Limits limits;
    // Measured as the child starts: the disk fills for other reasons too.
    limits.fileBytes = DocumentRoom::within(mostDocumentBytes(files.inputBytes), freeBytesOf(files.document));
    limits.cpuSeconds = int(qMin<qint64>(cpuSeconds + files.inputBytes / bytesPerCpuSecond,
                                         std::numeric_limits<int>::max()));

    ForkedChild child;
    switch (child.start(files.input, files.document, limits)) {
    case ForkedChild::Side::Child: {
        MemoryReuse::takeFreshMemoryInHugePages(childHeapBytes);
        WorkerFiles childFiles = files;
        childFiles.input = files.input >= 0 ? ForkedChild::inputDescriptor : -1;
        childFiles.document = files.document >= 0 ? ForkedChild::documentDescriptor : -1;
        // The child names nothing and removes nothing.
        childFiles.temporaryName.clear();
        ConfinedChild::serve(request, childFiles, filter, confined && Sandbox::available(), faultHandler);
    }
    case ForkedChild::Side::Failed:
        files.close();
        // Without a child the file fails for what it is, not as damaged.
        replyFact(LogLine::Kind::NoProcess);
        reply(WorkerProtocol::failedReply());
        return;
    case ForkedChild::Side::Parent:
        break;
    }
    WorkerProtocol::Message result = WorkerProtocol::failedReply();
    if (!relay(child, request, result)) {
        // Ended without its result: a crash, an abort, a limit, a kill.
        const int status = child.reap();
        files.close();
        ForkedChild::endAlike(status);
    }
    // Nothing it sends later counts, and it can no longer touch the document.
    child.stop();
    if (converting && result.outcome == ConversionOutcome::Converted
        && !checkedDocument(files, request.request.documentPath(), result.result.documentBytes,
                            request.request.document.isNwb()))
        result = WorkerProtocol::failedReply();
    files.close();
    reply(result);
}

// Passes the child's checked log lines and progress on until its result;
// false when it ends without one. A line waits up to relayDelay for those
// after it: a small file's first line goes out with its result, and the
// front end wakes once for the file. A child that breaks the protocol ends
// with its file failed.
bool WorkerHost::relay(ForkedChild &child, const WorkerProtocol::Message &request, WorkerProtocol::Message &result)
{
    WorkerProtocol::ReplyReader replies;
    replies.start(request);
    // Running while lines wait.
    QElapsedTimer waiting;
    for (;;) {
        const int wait = waiting.isValid() ? int(qMax<qint64>(0, relayDelay - waiting.elapsed())) : -1;
        const ForkedChild::Ready ready = child.wait(!inputEnded, wait);
        if (waiting.isValid() && waiting.elapsed() >= relayDelay) {
            std::fflush(stdout);
            waiting.invalidate();
        }
        if (ready.input)
            passOnInput(child);
        if (!ready.replies)
            continue;
        const QByteArray bytes = child.readReplies(readBytes);
        if (bytes.isEmpty()) {
            std::fflush(stdout);
            return false;
        }
        replies.append(bytes);
        WorkerProtocol::Message message;
        while (replies.next(message)) {
            // Lines sent with the result go out with the reply made of it.
            if (message.type == WorkerProtocol::Message::Type::Finished) {
                result = message;
                return true;
            }
            queueReply(message);
        }
        if (replies.isBroken()) {
            replyFact(LogLine::Kind::BrokeProtocol, replies.broken());
            result = WorkerProtocol::failedReply();
            return true;
        }
        if (!waiting.isValid())
            waiting.start();
    }
}

// While a child works, the front end may cancel it; any other request waits
// for the next turn. An input that ends cancels too.
void WorkerHost::passOnInput(ForkedChild &child)
{
    const QByteArray bytes = ForkedChild::readInput(readBytes);
    if (bytes.isEmpty()) {
        inputEnded = true;
        child.askToCancel();
        return;
    }
    pendingInput += bytes;
    QByteArray kept;
    QByteArray line;
    while (takeLine(pendingInput, line)) {
        if (WorkerProtocol::Message::decode(line.trimmed()).type == WorkerProtocol::Message::Type::Cancel)
            child.askToCancel();
        else
            kept += line;
    }
    pendingInput.prepend(kept);
}

// A child's word that it converted its file counts only for the document
// this process created for it: a regular file of the size it reported and
// its own header gives, now given its name.
bool WorkerHost::checkedDocument(WorkerFiles &files, const QString &documentPath, qint64 reportedBytes, bool nwb)
{
    const qint64 size = files.documentSize();
    if (size <= 0 || size != reportedBytes) {
        replyFact(LogLine::Kind::DocumentMissing);
        return false;
    }
    // An NWB file has no header of its own to hold it to, only its size.
    const QString problem = nwb ? QString() : WrittenDocument::problem(
            size, [&files](qint64 offset, char *into, int length) { return files.readDocument(offset, into, length); });
    if (!problem.isEmpty()) {
        replyFact(LogLine::Kind::DocumentRefused, problem);
        return false;
    }
    if (!files.nameDocument(documentPath)) {
        replyFact(LogLine::Kind::DocumentIncomplete);
        return false;
    }
    return true;
}
