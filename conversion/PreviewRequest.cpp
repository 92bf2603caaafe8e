/*
 * Turns a preview request into a JSON object and back; both directions must use the same keys,
 * since a key missing on reading raises no error.
 */
#include "conversion/PreviewRequest.h"

QJsonObject PreviewRequest::toJson() const
{
    QJsonObject object{{"input", input},          {"digital", digital},
                       {"firstSweep", firstSweep}, {"sweeps", sweeps},
                       {"firstScan", double(firstScan)}, {"scans", double(scans)},
                       {"width", width},          {"overlay", overlay}};
    if (!displayName.isEmpty())
        object.insert("name", displayName);
    return object;
}

PreviewRequest PreviewRequest::fromJson(const QJsonObject &object)
{
    // An absent key gives zero, false or an empty string, not the struct's default: without
    // "width" the width is 0, not 1.
    PreviewRequest request;
    request.input = object.value("input").toString();
    request.displayName = object.value("name").toString();
    request.digital = object.value("digital").toBool();
    request.firstSweep = object.value("firstSweep").toInt();
    request.sweeps = object.value("sweeps").toInt();
    // JSON numbers are doubles, exact for whole numbers up to 2^53.
    request.firstScan = qint64(object.value("firstScan").toDouble());
    request.scans = qint64(object.value("scans").toDouble());
    request.width = object.value("width").toInt();
    request.overlay = object.value("overlay").toBool();
    return request;
}
