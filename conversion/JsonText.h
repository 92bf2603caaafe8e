#ifndef JSONTEXT_H
#define JSONTEXT_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

// Compact JSON for a terminal or a script: every character that LogText
// escapes (controls, C1's one-byte CSI among them, bidirectional and
// invisible characters) is written as a \uXXXX escape, so that printing the
// JSON can neither drive a terminal nor hide or reorder a name, while a
// parser reads back the same strings.
namespace JsonText {

QByteArray compact(const QJsonObject &object);
QByteArray compact(const QJsonArray &array);

} // namespace JsonText

#endif
