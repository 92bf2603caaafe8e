/*
 * Turns a conversion's result into JSON and back, with the outcome as a word. Reading accepts
 * incomplete objects: what is missing becomes a failed outcome, a zero, an empty list or, for the
 * size, -1.
 */
#include "conversion/ConversionResult.h"

#include <QJsonArray>

QString ConversionOutcomes::name(ConversionOutcome outcome)
{
    switch (outcome) {
    case ConversionOutcome::Converted:
        return QStringLiteral("converted");
    case ConversionOutcome::Cancelled:
        return QStringLiteral("cancelled");
    // Breaks to the shared return, which also gives any value outside the enum a name.
    case ConversionOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

ConversionOutcome ConversionOutcomes::named(const QString &text)
{
    // Compares with name(), so each word is spelled in one place. An empty or unknown word falls
    // through to Failed and is never taken for success; a new outcome must be added to this list.
    for (ConversionOutcome outcome : {ConversionOutcome::Converted, ConversionOutcome::Cancelled}) {
        if (text == name(outcome))
            return outcome;
    }
    return ConversionOutcome::Failed;
}

namespace {

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    // A value that is no array gives an empty list, and an item that is no string an empty one, so
    // later items keep their positions.
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

QJsonObject ConversionResult::toJson() const
{
    // The size travels as a double, which is exact up to 2^53 bytes.
    QJsonObject object{
        {"outcome", ConversionOutcomes::name(outcome)},
        {"channels", channels},
        {"sweeps", sweeps},
        {"sweepsFailed", sweepsFailed},
        {"sampleRate", sampleRate},
        {"channelNames", QJsonArray::fromStringList(channelNames)},
        {"digitalLines", QJsonArray::fromStringList(digitalLines)},
        {"documentBytes", double(documentBytes)},
    };
    return object;
}

ConversionResult ConversionResult::fromJson(const QJsonObject &object)
{
    ConversionResult result;
    result.outcome = ConversionOutcomes::named(object.value("outcome").toString());
    result.channels = object.value("channels").toInt();
    result.sweeps = object.value("sweeps").toInt();
    result.sweepsFailed = object.value("sweepsFailed").toInt();
    result.sampleRate = object.value("sampleRate").toDouble();
    result.channelNames = strings(object.value("channelNames"));
    result.digitalLines = strings(object.value("digitalLines"));
    // Without the key the size is -1, which no real document has, rather than 0.
    result.documentBytes = qint64(object.value("documentBytes").toDouble(-1));
    return result;
}
