#ifndef WORKERPROTOCOL_H
#define WORKERPROTOCOL_H

#include "conversion/ConversionRequest.h"
#include "conversion/ConversionResult.h"
#include "conversion/LogEntry.h"
#include "conversion/PreviewRequest.h"

#include <QByteArray>

// The messages between a conversion front end and its worker process: one
// compact JSON object per line, so that paths and log lines may hold any
// character, line feeds included.
//
// Requests, on the worker's standard input:
//   {"type":"convert","input":PATH,"output":PATH,"name":TEXT,"digital":true,"fault":"crash"|"stall"|"memory"}
//   {"type":"info","input":PATH,"name":TEXT,"digital":true,"check":true}
//   {"type":"preview","input":PATH,"name":TEXT,"digital":true,"firstSweep":N,"sweeps":N,
//    "firstScan":N,"scans":N,"width":N,"overlay":false,"fault":...}
//   {"type":"cancel"}
// Replies, on its standard output:
//   {"type":"log","line":TEXT,"severity":"info"|"note"|"warning"|"error","kind":KIND}
//   {"type":"progress","done":N,"total":N}
//   {"type":"finished","outcome":"converted"|"failed"|"cancelled","channels":N,"sweeps":N,
//    "sweepsFailed":N,"sampleRate":X,"channelNames":[...],"digitalLines":[...],"documentBytes":N,"facts":OBJECT,
//    "preview":OBJECT}
// A request is a ConversionRequest (a PreviewRequest for preview), a log line
// a LogEntry and the end a ConversionResult (facts only for info, preview
// only for preview: a PreviewEnvelope, its size bounded by its width).
namespace WorkerProtocol {

// Far above any message of a real worker (the facts of 20,000 sweeps take
// 1.4 MB), and a bound on what one that sends no line feed costs.
const int maxLineBytes = 16 << 20;

// What a test worker does in the middle of a file; a release worker ignores it.
enum class Fault { None, Crash, Stall, Memory };

struct Message
{
    enum class Type { Invalid, Convert, Cancel, Log, Progress, Finished, Info, Preview };

    Type type = Type::Invalid;
    ConversionRequest request;      // Convert, Info; input, name and digital of Preview
    PreviewRequest preview;         // Preview
    Fault fault = Fault::None;      // Convert, Preview
    LogEntry entry;                 // Log
    qint64 done = 0;                // Progress
    qint64 total = 0;               // Progress
    ConversionResult result;        // Finished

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

} // namespace WorkerProtocol

#endif
