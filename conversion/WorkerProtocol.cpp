/*
 * Turns messages into lines of JSON and back. The request and reply functions fill in a Message
 * for one type, encode() writes the fields that type uses, and decode() rebuilds a Message at the
 * other end. Types, faults and outcomes travel as names, and a name that is not known reads as
 * Invalid, None or Failed. Nothing here keeps state between messages.
 */
#include "conversion/WorkerProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace WorkerProtocol {

namespace {

// Indexed by Message::Type, so the order must follow the enum; the empty first name stands for
// Invalid.
const char *const typeNames[] = {"", "convert", "cancel", "log", "progress", "finished", "info", "facts"};
// Indexed by Fault in the same way; encode() leaves None out of the message.
const char *const faultNames[] = {"", "crash", "stall"};

QString typeName(Message::Type type)
{
    return QString::fromLatin1(typeNames[int(type)]);
}

Message::Type typeNamed(const QString &name)
{
    // Starts past Invalid; "info", for example, is found at 6, which is Type::Info. A type added
    // to the enum needs its name in the table to be found here.
    for (int i = 1; i < int(sizeof typeNames / sizeof *typeNames); ++i) {
        if (name == QLatin1String(typeNames[i]))
            return Message::Type(i);
    }
    return Message::Type::Invalid;
}

Fault faultNamed(const QString &name)
{
    if (name == QLatin1String(faultNames[int(Fault::Crash)]))
        return Fault::Crash;
    if (name == QLatin1String(faultNames[int(Fault::Stall)]))
        return Fault::Stall;
    return Fault::None;
}

QString outcomeName(ConversionOutcome outcome)
{
    switch (outcome) {
    case ConversionOutcome::Converted:
        return QStringLiteral("converted");
    case ConversionOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case ConversionOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

ConversionOutcome outcomeNamed(const QString &name)
{
    // Any name but these two, an absent one included, reads as Failed, so a reply without an
    // outcome never passes for a converted file.
    for (ConversionOutcome outcome : {ConversionOutcome::Converted, ConversionOutcome::Cancelled}) {
        if (name == outcomeName(outcome))
            return outcome;
    }
    return ConversionOutcome::Failed;
}

Message ofType(Message::Type type)
{
    Message message;
    message.type = type;
    return message;
}

} // namespace

QByteArray Message::encode() const
{
    QJsonObject object{{"type", typeName(type)}};
    switch (type) {
    case Type::Convert:
        object.insert("input", input);
        object.insert("output", output);
        // Left out when empty; decode() gives an empty name for an absent one.
        if (!name.isEmpty())
            object.insert("name", name);
        if (fault != Fault::None)
            object.insert("fault", QString::fromLatin1(faultNames[int(fault)]));
        object.insert("digital", digital);
        break;
    case Type::Info:
        object.insert("input", input);
        if (!name.isEmpty())
            object.insert("name", name);
        object.insert("digital", digital);
        break;
    case Type::Facts:
        object.insert("facts", facts);
        break;
    case Type::Log:
        object.insert("line", line);
        break;
    case Type::Progress:
        // The counts travel as doubles, exact for whole numbers up to 2^53.
        object.insert("done", double(done));
        object.insert("total", double(total));
        break;
    case Type::Finished:
        object.insert("outcome", outcomeName(outcome));
        object.insert("channels", channels);
        object.insert("sweeps", sweeps);
        object.insert("sweepsFailed", sweepsFailed);
        object.insert("sampleRate", sampleRate);
        object.insert("channelNames", QJsonArray::fromStringList(channelNames));
        object.insert("digitalLines", QJsonArray::fromStringList(digitalLines));
        object.insert("documentBytes", double(documentBytes));
        break;
    case Type::Cancel:
    case Type::Invalid:
        break;
    }
    // The compact form escapes every control character: the line stays one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

Message Message::decode(const QByteArray &line)
{
    // A line that does not parse gives an empty object, and so Type::Invalid. Every field is
    // looked up whatever the type, as absent ones fall back to a default.
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    Message message = ofType(typeNamed(object.value("type").toString()));
    message.input = object.value("input").toString();
    message.output = object.value("output").toString();
    message.name = object.value("name").toString();
    message.fault = faultNamed(object.value("fault").toString());
    message.line = object.value("line").toString();
    message.done = qint64(object.value("done").toDouble());
    message.total = qint64(object.value("total").toDouble());
    // Absent gives -1, which tells a message without the size from one that reports 0 bytes.
    message.documentBytes = qint64(object.value("documentBytes").toDouble(-1));
    message.outcome = outcomeNamed(object.value("outcome").toString());
    // toInt() gives 0 for a value that is not a whole number in the range of int.
    message.channels = object.value("channels").toInt();
    message.sweeps = object.value("sweeps").toInt();
    message.sweepsFailed = object.value("sweepsFailed").toInt();
    message.digital = object.value("digital").toBool();
    message.sampleRate = object.value("sampleRate").toDouble();
    for (const QJsonValue &name : object.value("channelNames").toArray())
        message.channelNames.append(name.toString());
    for (const QJsonValue &name : object.value("digitalLines").toArray())
        message.digitalLines.append(name.toString());
    message.facts = object.value("facts").toObject();
    return message;
}

Message convertRequest(const QString &input, const QString &output, Fault fault)
{
    // name and digital keep their defaults, empty and false; a caller that wants others sets them
    // on the result before encoding.
    Message message = ofType(Message::Type::Convert);
    message.input = input;
    message.output = output;
    message.fault = fault;
    return message;
}

Message cancelRequest()
{
    return ofType(Message::Type::Cancel);
}

Message infoRequest(const QString &input, bool digital)
{
    Message message = ofType(Message::Type::Info);
    message.input = input;
    message.digital = digital;
    return message;
}

Message factsReply(const QJsonObject &facts)
{
    Message message = ofType(Message::Type::Facts);
    message.facts = facts;
    return message;
}

Message logReply(const QString &line)
{
    Message message = ofType(Message::Type::Log);
    message.line = line;
    return message;
}

Message progressReply(qint64 done, qint64 total)
{
    Message message = ofType(Message::Type::Progress);
    message.done = done;
    message.total = total;
    return message;
}

Message finishedReply(ConversionOutcome outcome, int channels, int sweeps)
{
    // The other Finished fields keep their defaults and are still encoded, as zeros and empty
    // lists, unless the caller fills them in.
    Message message = ofType(Message::Type::Finished);
    message.outcome = outcome;
    message.channels = channels;
    message.sweeps = sweeps;
    return message;
}

} // namespace WorkerProtocol
