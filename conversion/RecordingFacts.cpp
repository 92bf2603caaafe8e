/*
 * Carries the facts about a recording through JSON and back, so that they can be handed on as one
 * object. Writing builds the channel and sweep lists first and then sets them into the object
 * beside the plain values; reading takes the same keys apart again. Neither direction reports an
 * error: a missing or mistyped value reads as zero, false or empty.
 */
#include "conversion/RecordingFacts.h"

#include <QJsonArray>

QJsonObject RecordingFacts::toJson() const
{
    QJsonArray channelList;
    for (const Channel &channel : channels) {
        channelList.append(QJsonObject{{"name", channel.name},
                                       {"unit", channel.unit},
                                       {"scale", channel.scale},
                                       {"coefficients", channel.coefficients}});
    }
    QJsonArray sweepList;
    for (const Sweep &sweep : sweeps) {
        sweepList.append(QJsonObject{{"name", sweep.name},
                                     {"scans", double(sweep.scans)},
                                     {"readable", sweep.readable}});
    }
    // Every key is written even when ok is false, with whatever the fields then hold.
    return QJsonObject{
        {"ok", ok},
        {"version", version.isEmpty() ? QJsonValue() : QJsonValue(version)},
        {"layout", layout},
        {"sampleRate", sampleRate},
        {"storedSampleRate", storedSampleRate},
        {"channels", channelList},
        {"digitalLines", QJsonArray::fromStringList(digitalLines)},
        {"digitalIncluded", digitalIncluded},
        {"sweeps", sweepList},
        {"document", documentSummary},
        {"documentBytes", double(documentBytes)},
    };
}

RecordingFacts RecordingFacts::fromJson(const QJsonObject &object)
{
    RecordingFacts facts;
    facts.ok = object.value("ok").toBool();
    facts.version = object.value("version").toString();
    facts.layout = object.value("layout").toString();
    facts.sampleRate = object.value("sampleRate").toDouble();
    facts.storedSampleRate = object.value("storedSampleRate").toDouble();
    // An absent list reads as an empty array, so the loop adds nothing. The braces fill Channel by
    // position: their order must follow the order of its members.
    for (const QJsonValue &value : object.value("channels").toArray()) {
        const QJsonObject channel = value.toObject();
        facts.channels.append({channel.value("name").toString(), channel.value("unit").toString(),
                               channel.value("scale").toDouble(),
                               channel.value("coefficients").toBool()});
    }
    for (const QJsonValue &value : object.value("digitalLines").toArray())
        facts.digitalLines.append(value.toString());
    facts.digitalIncluded = object.value("digitalIncluded").toBool();
    for (const QJsonValue &value : object.value("sweeps").toArray()) {
        const QJsonObject sweep = value.toObject();
        // An entry that is not an object still adds a sweep, unnamed, with 0 scans and not
        // readable, so later sweeps keep their index.
        facts.sweeps.append({sweep.value("name").toString(), qint64(sweep.value("scans").toDouble()),
                             sweep.value("readable").toBool()});
    }
    facts.documentSummary = object.value("document").toString();
    facts.documentBytes = qint64(object.value("documentBytes").toDouble());
    return facts;
}
