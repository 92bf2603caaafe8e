#include "conversion/ConversionRequest.h"

QJsonObject ConversionRequest::toJson() const
{
    QJsonObject object{{"input", input}, {"output", output}, {"digital", digital}, {"check", check}};
    if (!displayName.isEmpty())
        object.insert("name", displayName);
    return object;
}

ConversionRequest ConversionRequest::fromJson(const QJsonObject &object)
{
    return {object.value("input").toString(), object.value("output").toString(),
            object.value("name").toString(), object.value("digital").toBool(),
            object.value("check").toBool()};
}
