#include "conversion/JsonText.h"

#include "conversion/LogText.h"

#include <QJsonDocument>

#include <algorithm>

namespace JsonText {

namespace {

// Outside its strings compact JSON is ASCII without controls, and the
// library escapes C0 controls itself: every character escaped here stands in
// a string, where an escape reads as the character.
QByteArray escaped(const QByteArray &json)
{
    const bool ascii = std::all_of(json.cbegin(), json.cend(), [](char c) { return uchar(c) < 0x7f; });
    if (ascii)
        return json;
    const QString text = QString::fromUtf8(json);
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (LogText::needsEscape(c))
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result.toUtf8();
}

} // namespace

QByteArray compact(const QJsonObject &object)
{
    return escaped(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray compact(const QJsonArray &array)
{
    return escaped(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace JsonText
