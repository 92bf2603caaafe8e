#ifndef WORKERPROTOCOL_H
#define WORKERPROTOCOL_H

#include "conversion/ConversionRequest.h"
#include "conversion/ConversionResult.h"
#include "conversion/LogEntry.h"
#include "conversion/LogText.h"
#include "conversion/PreviewRequest.h"

#include <QByteArray>

// The messages between a conversion front end and its worker process, and
// between the worker and the child that converts one file: one compact JSON
// object per line, so that paths and log lines may hold any character, line
// feeds included.
//
// Requests, on the worker's standard input:
//   {"type":"convert","input":PATH,"output":PATH,"name":TEXT,"digital":true,"fault":FAULT}
//   {"type":"info","input":PATH,"name":TEXT,"digital":true,"check":true}
//   {"type":"preview","input":PATH,"name":TEXT,"digital":true,"firstSweep":N,"sweeps":N,
//    "firstScan":N,"scans":N,"width":N,"overlay":false,"fault":FAULT}
//   {"type":"cancel"}
// Replies, on its standard output:
//   {"type":"log","line":TEXT,"severity":"info"|"note"|"warning"|"error","kind":KIND}
//   {"type":"log","kind":FACT,"detail":TEXT}
//   {"type":"progress","done":N,"total":N}
//   {"type":"finished","outcome":"converted"|"failed"|"cancelled", ...}
// A log line is a LogEntry; a fact (LogLine::isFact) carries no words, for
// the front end words it with the names it knows. What ends a request is
// its own result: a ConversionResult's fields for convert, "facts" (a
// RecordingFacts) for info, "preview" (a PreviewEnvelope, its size bounded
// by its width) for preview.
//
// Whatever a worker sends is data to check: ReplyReader reads and checks
// each reply once, on each side of each process boundary.
namespace WorkerProtocol {

// Far above any message of a real worker (the facts of 20,000 sweeps take
// 1.4 MB), and a bound on what one that sends no line feed costs.
const int maxLineBytes = 16 << 20;
// The words of one log line; a longer one is cut, with a mark.
const int maxLogChars = LogText::mostLineCharacters;

// What a test worker does in the middle of a file; a release worker ignores it.
enum class Fault { None, Crash, Stall, Memory, Creep, Forge, Impossible };

struct Message
{
    enum class Type { Invalid, Convert, Cancel, Log, Progress, Finished, Info, Preview };

    Type type = Type::Invalid;
    ConversionRequest request;      // Convert, Info; input, name and digital of Preview
    PreviewRequest previewRequest;  // Preview
    Fault fault = Fault::None;      // Convert, Preview
    LogEntry entry;                 // Log
    qint64 done = 0;                // Progress
    qint64 total = 0;               // Progress
    // Finished: the outcome, and the result of the request's kind.
    ConversionOutcome outcome = ConversionOutcome::Failed;
    ConversionResult result;
    RecordingFacts facts;
    PreviewEnvelope preview;

    // One line, ending in a line feed.
    QByteArray encode() const;
    // A line that is not a message of this protocol gives Type::Invalid.
    static Message decode(const QByteArray &line);
};

Message convertRequest(const ConversionRequest &request, Fault fault = Fault::None);
Message infoRequest(const ConversionRequest &request);
Message previewRequest(const PreviewRequest &request, Fault fault = Fault::None);
Message cancelRequest();
Message logReply(const LogEntry &entry);
Message progressReply(qint64 done, qint64 total);
Message finishedReply(const ConversionResult &result);
Message finishedReply(const InspectionResult &result);
Message finishedReply(const PreviewResult &result);
// Failed, with no result: for a request that ended before its work began.
Message failedReply();

// Reads one worker's replies to one request at a time, and checks each once:
// a line within maxLineBytes, a log line's words bounded and unlike any line
// a front end writes itself, progress that advances within its total, a
// result of the request's kind with counts, sizes and names in bounds. A
// reply that breaks these ends the request: broken() says why, in words that
// follow "the conversion worker ".
class ReplyReader
{
public:
    // Replies to this request follow.
    void start(const Message &request);
    void append(const QByteArray &bytes);
    // The next checked reply; false when no whole one is left, or once the
    // worker broke the protocol.
    bool next(Message &reply);
    bool isBroken() const { return !problem.isEmpty(); }
    QString broken() const { return problem; }
    // Bytes read and not yet taken.
    qint64 pendingBytes() const { return pending.size() - taken; }

private:
    bool check(Message &reply);
    bool checkLog(LogEntry &entry);
    bool checkResult(const Message &reply);
    bool refuse(const QString &why);

    Message::Type requestType = Message::Type::Invalid;
    PreviewRequest previewRequest;
    QByteArray pending;
    // Of pending, the bytes already taken as lines.
    int taken = 0;
    qint64 lastDone = -1;
    QString problem;
};

} // namespace WorkerProtocol

#endif
