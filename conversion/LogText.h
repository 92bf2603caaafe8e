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

} // namespace LogText

#endif
