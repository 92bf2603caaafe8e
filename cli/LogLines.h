#ifndef LOGLINES_H
#define LOGLINES_H

#include <QStringList>

// Sorts a file's log lines for reports that carry them apart.
class LogLines
{
public:
    // The note and warning lines, in order.
    static QStringList warnings(const QStringList &log);
    // The first error line; empty when there is none.
    static QString firstError(const QStringList &log);
};

#endif
