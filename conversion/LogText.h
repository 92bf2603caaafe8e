#ifndef LOGTEXT_H
#define LOGTEXT_H

#include <QString>

// Text from a worker is shown as text: a name holding line feeds must not
// print lines of its own.
namespace LogText {

// Whether a terminal would obey the character or a reader not see it: a
// control character (C0, DEL, C1), a line or paragraph separator, a
// bidirectional formatting character, or one of no width (U+200B to U+200D,
// U+2060, U+FEFF, the soft hyphen U+00AD).
bool needsEscape(QChar c);

// The line with every character that needs it written as an escape (\n, \r,
// \t, \xHH, \uHHHH). One line feed at its end stays: the engine ends a line
// so to show an empty line below it.
QString escaped(const QString &line);

// The text cut to at most most characters, a mark that says how much was
// cut included (never within a character of two UTF-16 units).
QString bounded(const QString &text, int most);

// Bytes that should be UTF-8, a file name's, escaped as above; a byte that
// is not part of a UTF-8 character is kept visible as \xHH.
QString escapedBytes(const QByteArray &bytes);

// The line with the path in it as this system writes paths (backslashes on
// Windows): the engine and the folder walk use Qt's forward slashes, and the
// front ends show a person the system's own form.
QString withNativePath(const QString &line, const QString &path);

} // namespace LogText

#endif
