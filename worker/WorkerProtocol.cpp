/*
 * Turns requests and replies into single lines of JSON and back, and holds what a worker replies
 * to fixed limits before it is acted on. The reply builders fill a Message, encode() writes the
 * fields of its type and decode() reads them again. A ReplyReader is started with the request, fed
 * bytes as they arrive through append(), and asked for replies through next() until that returns
 * false. Lines without news are skipped, while a reply that breaks a rule ends the reading until
 * the next start().
 */
#include "worker/WorkerProtocol.h"

#include "conversion/LogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace WorkerProtocol {

namespace {

// Indexed by the value of Message::Type, so the order must follow the enum. Both ends share this
// table; the empty first entry is the type that an unknown name decodes to.
const char *const typeNames[] = {"", "convert", "cancel", "log", "progress", "finished", "info", "preview"};
const char *const faultNames[] = {"", "crash", "stall", "memory", "creep", "forge", "impossible"};

// A result's counts and names, far above any real recording's.
const int mostChannels = 1 << 16;
const int mostSweeps = 1 << 24;
const int mostNameChars = 4096;

// The lines a front end writes itself, and the facts' words, which no
// worker's own line may begin like.
const char *const frontEndForms[] = {
    "Reading file:", "Wrote ", "Successfully converted", "------", "Summary:", "Failed:", "Not converted",
    "Cancelled:", "Skipped (", "No WaveSurfer files", "Not a WaveSurfer file", "The HDF5 file is damaged",
    "Make sure that you have write permission", "Note: File > Output Folder", "Error: the conversion ",
    "Error: could not start the conversion worker", "Error: no such file or folder", "Error: could not write the ",
    "Error: the file name is not valid UTF-8", "Error: the output path leads",
    "Error: Could not create a new file named", "Error: the worker could not be confined",
};

// Indexed by the value of LogEntry::Severity; checkLog() also accepts a line that already begins
// with one of these.
const char *const severityPrefixes[] = {"Note: ", "Note: ", "Warning: ", "Error: "};

QString typeName(Message::Type type)
{
    return QString::fromLatin1(typeNames[int(type)]);
}

// The index in the table is the enum's value: "log" is found at 3 and gives Enum(3). The search
// starts at 1, and a missing or unknown name falls through to 0.
template <typename Enum, size_t count>
Enum named(const QString &name, const char *const (&names)[count])
{
    for (size_t i = 1; i < count; ++i) {
        if (name == QLatin1String(names[i]))
            return Enum(i);
    }
    return Enum(0);
}

Message ofType(Message::Type type)
{
    Message message;
    message.type = type;
    return message;
}

// The message's own fields sit beside the type, so that a line stays flat.
QJsonObject withType(Message::Type type, QJsonObject object)
{
    object.insert("type", typeName(type));
    return object;
}

// Matches the fixed forms at the start of the line only, but the phrase about a shared document
// anywhere in it.
bool isFrontEndLine(const QString &text)
{
    for (const char *form : frontEndForms) {
        if (text.startsWith(QLatin1String(form)))
            return true;
    }
    return text.contains(QLatin1String(" has the same document as "));
}

bool namesFit(const QStringList &names)
{
    if (names.size() > mostChannels)
        return false;
    for (const QString &name : names) {
        if (name.size() > mostNameChars)
            return false;
    }
    return true;
}

bool countFits(qint64 count, qint64 most)
{
    return count >= 0 && count <= most;
}

// Zero passes. The finite test is what turns away infinity, which is also at least 0.
bool rateFits(double rate)
{
    return std::isfinite(rate) && rate >= 0;
}

// Returns an empty string for facts that pass, otherwise the words that checkResult() puts after
// "sent ".
QString factsProblem(const RecordingFacts &facts)
{
    if (!facts.ok)
        return QStringLiteral("a result without the recording's facts");
    QStringList names{facts.version, facts.layout};
    for (const RecordingFacts::Channel &channel : facts.channels)
        names << channel.name << channel.unit;
    for (const RecordingFacts::Sweep &sweep : facts.sweeps) {
        names << sweep.name;
        if (sweep.scans < 0)
            return QStringLiteral("a sweep of fewer than no scans");
    }
    if (!countFits(facts.sweeps.size(), mostSweeps) || !namesFit(facts.digitalLines)
        || facts.channels.size() > mostChannels || !rateFits(facts.sampleRate) || !rateFits(facts.storedSampleRate) || facts.documentBytes < 0)
        return QStringLiteral("facts beyond any recording's");
    // Checked here one by one and not with namesFit(), whose limit of 65,536 names would refuse a
    // recording with more sweeps than that, although mostSweeps allows it.
    for (const QString &name : qAsConst(names)) {
        if (name.size() > mostNameChars)
            return QStringLiteral("a name longer than any recording's");
    }
    if (facts.documentSummary.size() > maxLogChars)
        return QStringLiteral("a summary longer than any document's");
    return QString();
}

// Looks only at a conversion that claims success, since a failed or cancelled one has no document
// to describe. The names must match the count, so 3 channels with 2 names are refused, and so is a
// document of 0 bytes.
QString documentProblem(const ConversionResult &result, ConversionOutcome outcome)
{
    if (outcome != ConversionOutcome::Converted)
        return QString();
    if (!countFits(result.channels, mostChannels) || !countFits(result.sweeps, mostSweeps)
        || !countFits(result.sweepsFailed, mostSweeps) || !rateFits(result.sampleRate)
        || result.documentBytes <= 0 || result.channelNames.size() != result.channels
        || !namesFit(result.channelNames) || !namesFit(result.digitalLines))
        return QStringLiteral("an impossible result");
    return QString();
}

} // namespace

QByteArray Message::encode() const
{
    QJsonObject object;
    switch (type) {
    case Type::Convert:
    case Type::Info:
        object = withType(type, request.toJson());
        break;
    case Type::Preview:
        object = withType(type, previewRequest.toJson());
        break;
    case Type::Log:
        object = withType(type, entry.toJson());
        break;
    case Type::Progress:
        // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
        object = withType(type, {{"done", double(done)}, {"total", double(total)}});
        break;
    case Type::Finished:
        object = withType(type, result.toJson());
        object.insert("outcome", ConversionOutcomes::name(outcome));
        if (facts.ok)
            object.insert("facts", facts.toJson());
        if (preview.ok)
            object.insert("preview", preview.toJson());
        break;
    case Type::Cancel:
    case Type::Invalid:
        object = withType(type, {});
        break;
    }
    // Left out when there is no fault; decode() then finds no name and gets the enum's value 0.
    if ((type == Type::Convert || type == Type::Preview) && fault != Fault::None)
        object.insert("fault", QString::fromLatin1(faultNames[int(fault)]));
    // The compact form escapes every control character: the line stays one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Does not fail: bytes that are not a JSON object give an empty object, whose missing type name
// becomes the first entry of typeNames. ReplyReader::check() passes over such a message.
Message Message::decode(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    Message message = ofType(named<Message::Type>(object.value("type").toString(), typeNames));
    // Only the fields of its type: every line of every file passes here twice.
    switch (message.type) {
    case Type::Convert:
    case Type::Info:
        message.request = ConversionRequest::fromJson(object);
        break;
    case Type::Preview:
        message.request = ConversionRequest::fromJson(object);
        message.previewRequest = PreviewRequest::fromJson(object);
        break;
    case Type::Log:
        message.entry = LogEntry::fromJson(object);
        break;
    case Type::Progress:
        // A missing or non-numeric field becomes -1, which ReplyReader::check() refuses as
        // impossible progress.
        message.done = qint64(object.value("done").toDouble(-1));
        message.total = qint64(object.value("total").toDouble(-1));
        break;
    case Type::Finished:
        message.outcome = ConversionOutcomes::named(object.value("outcome").toString());
        message.result = ConversionResult::fromJson(object);
        // Keeps the two copies of the outcome equal, whichever of them a receiver reads.
        message.result.outcome = message.outcome;
        message.facts = RecordingFacts::fromJson(object.value("facts").toObject());
        message.preview = PreviewEnvelope::fromJson(object.value("preview").toObject());
        break;
    case Type::Cancel:
    case Type::Invalid:
        break;
    }
    if (message.type == Type::Convert || message.type == Type::Preview)
        message.fault = named<Fault>(object.value("fault").toString(), faultNames);
    return message;
}

Message convertRequest(const ConversionRequest &request, Fault fault)
{
    Message message = ofType(Message::Type::Convert);
    message.request = request;
    message.fault = fault;
    return message;
}

Message infoRequest(const ConversionRequest &request)
{
    Message message = ofType(Message::Type::Info);
    message.request = request;
    return message;
}

Message previewRequest(const PreviewRequest &request, Fault fault)
{
    Message message = ofType(Message::Type::Preview);
    message.fault = fault;
    message.previewRequest = request;
    // The general request is filled in too, with an empty output, because WorkerHost opens the
    // input of every request through this field. decode() fills both in the same way.
    message.request = ConversionRequest(request.input, QString(), request.displayName, request.digital);
    return message;
}

Message cancelRequest()
{
    return ofType(Message::Type::Cancel);
}

Message logReply(const LogEntry &entry)
{
    Message message = ofType(Message::Type::Log);
    message.entry = entry;
    return message;
}

Message progressReply(qint64 done, qint64 total)
{
    Message message = ofType(Message::Type::Progress);
    message.done = done;
    message.total = total;
    return message;
}

Message finishedReply(const ConversionResult &result)
{
    Message message = ofType(Message::Type::Finished);
    message.outcome = result.outcome;
    message.result = result;
    return message;
}

Message finishedReply(const InspectionResult &result)
{
    Message message = ofType(Message::Type::Finished);
    message.outcome = result.outcome;
    message.facts = result.facts;
    return message;
}

Message finishedReply(const PreviewResult &result)
{
    Message message = ofType(Message::Type::Finished);
    message.outcome = result.outcome;
    message.preview = result.envelope;
    return message;
}

// Sets no outcome, so Message's default stands. WorkerHost answers with it when a child cannot be
// started, breaks the protocol or delivers a document that does not pass.
Message failedReply()
{
    return ofType(Message::Type::Finished);
}

// Must come before the replies to each request: checkResult() judges by the type kept here, and
// bytes left from an earlier request are dropped. With lastDone at -1, a first progress of 0 still
// counts as an advance.
void ReplyReader::start(const Message &request)
{
    requestType = request.type;
    previewRequest = request.previewRequest;
    pending.clear();
    taken = 0;
    lastDone = -1;
    problem.clear();
}

// Once the protocol is broken, further bytes are discarded, so a worker that keeps sending cannot
// make the buffer grow.
void ReplyReader::append(const QByteArray &bytes)
{
    if (!isBroken())
        pending += bytes;
}

// Gives out one checked reply per call and passes over lines without news. False means either that
// no whole line is left or that the protocol is broken, so callers ask isBroken() after their
// loop.
bool ReplyReader::next(Message &reply)
{
    while (!isBroken()) {
        const int end = pending.indexOf('\n', taken);
        // Lines already read are removed together, not one by one. With "AAA\nBB" pending, the
        // first line moves taken to 4; the next search finds no end, removes those 4 bytes and
        // keeps "BB" for the next append().
        if (end < 0) {
            pending.remove(0, taken);
            taken = 0;
            // An unfinished line is limited as well, or one that never ends would fill the memory.
            if (pending.size() > maxLineBytes)
                refuse(QStringLiteral("sent a line longer than 16 MB"));
            return false;
        }
        if (end - taken > maxLineBytes)
            return refuse(QStringLiteral("sent a line longer than 16 MB"));
        // The line is decoded in place without a copy, so pending must stay unchanged until
        // decode() returns.
        reply = Message::decode(QByteArray::fromRawData(pending.constData() + taken, end - taken));
        // Moved on before the check, because refuse() empties pending and sets taken back to 0.
        taken = end + 1;
        if (check(reply))
            return true;
    }
    return false;
}

// False for a reply that is no news (a line that is no message, progress
// that does not advance) and for one that breaks the protocol.
bool ReplyReader::check(Message &reply)
{
    switch (reply.type) {
    case Message::Type::Log:
        return checkLog(reply.entry);
    case Message::Type::Progress:
        // Progress of 0 of 0 and of the full total are both valid.
        if (reply.done < 0 || reply.total < 0 || reply.done > reply.total)
            return refuse(QStringLiteral("sent impossible progress"));
        // A worker that spins while it repeats its progress is stalled.
        if (reply.done <= lastDone)
            return false;
        lastDone = reply.done;
        return true;
    case Message::Type::Finished:
        return checkResult(reply);
    default:
        return false;
    }
}

bool ReplyReader::checkLog(LogEntry &entry)
{
    if (LogLine::isFact(entry.kind)) {
        // Worded by the front end, of the names it knows.
        entry.text.clear();
        // The limit counts characters before escaping.
        entry.detail = LogText::escaped(LogText::cut(entry.detail, maxLogChars));
        return true;
    }
    // Cut and escaped first, so that the comparison below sees the text as it will be shown.
    QString text = LogText::escaped(LogText::cut(entry.text, maxLogChars));
    if (isFrontEndLine(text))
        return refuse(QStringLiteral("sent a line that only the converter may write"));
    // Every line of a worker's own says how grave it is, so that none reads
    // as one of the front end's.
    bool prefixed = false;
    for (const char *prefix : severityPrefixes)
        prefixed = prefixed || text.startsWith(QLatin1String(prefix));
    if (!prefixed) {
        // Raised so that the severity agrees with the prefix: an Info line "3 sweeps" goes on as a
        // Note reading "Note: 3 sweeps".
        if (entry.severity == LogEntry::Severity::Info)
            entry.severity = LogEntry::Severity::Note;
        text.prepend(QLatin1String(severityPrefixes[int(entry.severity)]));
    }
    entry.text = text;
    return true;
}

// Judges by the request that start() was given, not by what the reply contains. For inspections
// and previews only a successful outcome is examined; documentProblem() makes the same distinction
// for conversions.
bool ReplyReader::checkResult(const Message &reply)
{
    QString why;
    switch (requestType) {
    case Message::Type::Convert:
        why = documentProblem(reply.result, reply.outcome);
        break;
    case Message::Type::Info:
        if (reply.outcome == ConversionOutcome::Converted)
            why = factsProblem(reply.facts);
        break;
    case Message::Type::Preview:
        // A picture is compared with the preview that was asked for, not only with general limits.
        if (reply.outcome == ConversionOutcome::Converted)
            why = reply.preview.ok ? reply.preview.problemFor(previewRequest) : QStringLiteral("no picture");
        break;
    default:
        break;
    }
    if (!why.isEmpty())
        return refuse("sent " + why);
    return true;
}

// Drops the lines still waiting, so nothing sent after the offending one is read. Returns false so
// that a check can return its result directly.
bool ReplyReader::refuse(const QString &why)
{
    problem = why;
    pending.clear();
    taken = 0;
    return false;
}

} // namespace WorkerProtocol
