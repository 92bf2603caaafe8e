#include "worker/WorkerProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace WorkerProtocol {

namespace {

const char *const typeNames[] = {"", "convert", "cancel", "log", "progress", "finished", "info", "preview"};
const char *const faultNames[] = {"", "crash", "stall", "memory"};

QString typeName(Message::Type type)
{
    return QString::fromLatin1(typeNames[int(type)]);
}

Message::Type typeNamed(const QString &name)
{
    for (int i = 1; i < int(sizeof typeNames / sizeof *typeNames); ++i) {
        if (name == QLatin1String(typeNames[i]))
            return Message::Type(i);
    }
    return Message::Type::Invalid;
}

Fault faultNamed(const QString &name)
{
    for (int i = 1; i < int(sizeof faultNames / sizeof *faultNames); ++i) {
        if (name == QLatin1String(faultNames[i]))
            return Fault(i);
    }
    return Fault::None;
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
        object = withType(type, preview.toJson());
        break;
    case Type::Log:
        object = withType(type, entry.toJson());
        break;
    case Type::Progress:
        object = withType(type, {{"done", double(done)}, {"total", double(total)}});
        break;
    case Type::Finished:
        object = withType(type, result.toJson());
        break;
    case Type::Cancel:
    case Type::Invalid:
        object = withType(type, {});
        break;
    }
    if ((type == Type::Convert || type == Type::Preview) && fault != Fault::None)
        object.insert("fault", QString::fromLatin1(faultNames[int(fault)]));
    // The compact form escapes every control character: the line stays one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

Message Message::decode(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    Message message = ofType(typeNamed(object.value("type").toString()));
    // Only the fields of its type: every line of every file passes here twice.
    switch (message.type) {
    case Type::Convert:
    case Type::Info:
        message.request = ConversionRequest::fromJson(object);
        break;
    case Type::Preview:
        message.request = ConversionRequest::fromJson(object);
        message.preview = PreviewRequest::fromJson(object);
        break;
    case Type::Log:
        message.entry = LogEntry::fromJson(object);
        break;
    case Type::Progress:
        message.done = qint64(object.value("done").toDouble());
        message.total = qint64(object.value("total").toDouble());
        break;
    case Type::Finished:
        message.result = ConversionResult::fromJson(object);
        break;
    case Type::Cancel:
    case Type::Invalid:
        break;
    }
    if (message.type == Type::Convert || message.type == Type::Preview)
        message.fault = faultNamed(object.value("fault").toString());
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
    message.preview = request;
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
    message.result = result;
    return message;
}

} // namespace WorkerProtocol
