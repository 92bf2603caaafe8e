/*
 * Fills in the defaults a request leaves empty, and carries it to and from JSON.
 */
#include "conversion/ConversionRequest.h"

#include "conversion/DocumentPaths.h"

#include <QFileInfo>

QString ConversionRequest::documentPath() const
{
    // The suffix follows the document options, so the same input gets a different default path for
    // each format's suffix.
    return output.isEmpty() ? DocumentPaths::besideInput(input, document.suffix()) : output;
}

QString ConversionRequest::logName() const
{
    return displayName.isEmpty() ? QFileInfo(input).fileName() : displayName;
}

QJsonObject ConversionRequest::toJson() const
{
    QJsonObject object{{"input", input}, {"output", output}, {"digital", digital}, {"check", check}};
    // Left out when empty; fromJson() reads a missing name back as an empty string, so logName()
    // still falls back to the file name.
    if (!displayName.isEmpty())
        object.insert("name", displayName);
    // The document options share this object with the request's own keys, so their keys must not
    // clash.
    document.addTo(object);
    return object;
}

ConversionRequest ConversionRequest::fromJson(const QJsonObject &object)
{
    ConversionRequest request(object.value("input").toString(), object.value("output").toString(),
                              object.value("name").toString(), object.value("digital").toBool(),
                              object.value("check").toBool());
    request.document = DocumentOptions::from(object);
    return request;
}
