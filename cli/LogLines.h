#ifndef LOGLINES_H
#define LOGLINES_H

#include "conversion/LogEntry.h"

#include <QStringList>
#include <QVector>

// The tool's wording of a file's log entries, and the entries that reports
// list separately.
class LogLines
{
public:
    // As the tool prints it: a hint names the tool's own switch.
    static QString text(const LogEntry &entry);
    static QStringList texts(const QVector<LogEntry> &log);
    // The notes and warnings, in order.
    static QStringList warnings(const QVector<LogEntry> &log);
    // The first error; empty when there is none.
    static QString firstError(const QVector<LogEntry> &log);
};

#endif
