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

// Bytes that should be UTF-8, a file name's, escaped as above; a byte that
// is not part of a UTF-8 character is kept visible as \xHH.
QString escapedBytes(const QByteArray &bytes);

// The line with the path in it as this system writes paths (backslashes on
// Windows): the engine and the folder walk use Qt's forward slashes, and the
// front ends show a person the system's own form.
QString withNativePath(const QString &line, const QString &path);

// Far longer than any line of a real file (a header text is kept to 1,000
// characters, a path to a few thousand); a hostile worker's line is cut here
// by both front ends, so that neither a view nor a report grows with it.
const int mostLineCharacters = 10000;

// The line kept to its first most characters, with a mark that says how many
// followed: "… [cut: N more characters]". A surrogate pair stays whole.
QString cut(const QString &line, int most = mostLineCharacters);

} // namespace LogText

#endif
