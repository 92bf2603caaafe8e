#ifndef WORKERPROTOCOL_H
#define WORKERPROTOCOL_H

#include "conversion/ConversionOutcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The messages between a conversion front end and its worker process: one
// compact JSON object per line, so that paths and log lines may hold any
// character, line feeds included.
//
// Requests, on the worker's standard input:
//   {"type":"convert","input":PATH,"output":PATH,"name":TEXT,"digital":true,"fault":"crash"|"stall"}
//   {"type":"info","input":PATH,"name":TEXT,"digital":true}
//   {"type":"cancel"}
// Replies, on its standard output:
//   {"type":"log","line":TEXT}
//   {"type":"progress","done":N,"total":N}
//   {"type":"facts","facts":OBJECT}   (before finished, for info)
//   {"type":"finished","outcome":"converted"|"failed"|"cancelled","channels":N,"sweeps":N,
//    "sweepsFailed":N,"sampleRate":X,"channelNames":[...],"digitalLines":[...],"documentBytes":N}
namespace WorkerProtocol {

// What a test worker does in the middle of a file; a release worker ignores it.
enum class Fault { None, Crash, Stall };

struct Message
{
    enum class Type { Invalid, Convert, Cancel, Log, Progress, Finished, Info, Facts };

    Type type = Type::Invalid;
    QString input;                  // Convert
    QString output;                 // Convert; empty puts the document beside the input
    QString name;                   // Convert; how the log names the input, empty for its file name
    Fault fault = Fault::None;      // Convert
    bool digital = false;           // Convert, Info: include the digital input lines
    QString line;                   // Log
    qint64 done = 0;                // Progress
    qint64 total = 0;               // Progress
    ConversionOutcome outcome = ConversionOutcome::Failed; // Finished
    int channels = 0;               // Finished
    int sweeps = 0;                 // Finished
    int sweepsFailed = 0;           // Finished: sweeps missing from a converted document
    double sampleRate = 0;          // Finished
    QStringList channelNames;       // Finished
    QStringList digitalLines;       // Finished: those converted
    qint64 documentBytes = 0;       // Finished: the size of the document written
    QJsonObject facts;              // Facts: a RecordingFacts

    // One line, ending in a line feed.
    QByteArray encode() const;
    // A line that is not a message of this protocol gives Type::Invalid.
    static Message decode(const QByteArray &line);
};

Message convertRequest(const QString &input, const QString &output, Fault fault = Fault::None);
Message cancelRequest();
Message infoRequest(const QString &input, bool digital);
Message factsReply(const QJsonObject &facts);
Message logReply(const QString &line);
Message progressReply(qint64 done, qint64 total);
Message finishedReply(ConversionOutcome outcome, int channels, int sweeps);

} // namespace WorkerProtocol

#endif
