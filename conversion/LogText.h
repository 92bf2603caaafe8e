#ifndef LOGTEXT_H
#define LOGTEXT_H

#include <QString>

// Text from a worker is shown as text: a name holding line feeds must not
// print lines of its own.
namespace LogText {

// The line with every control character, line or paragraph separator and
// bidirectional formatting character written as an escape (\n, \r, \t, \xHH, \uHHHH). One line feed at its end
// stays: the engine ends a line so to show an empty line below it.
QString escaped(const QString &line);

// The line with the path in it as this system writes paths (backslashes on
// Windows): the engine and the folder walk use Qt's forward slashes, and the
// front ends show a person the system's own form.
QString withNativePath(const QString &line, const QString &path);

} // namespace LogText

#endif
