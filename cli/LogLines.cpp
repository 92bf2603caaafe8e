/*
 * Words log entries for output and picks out the warnings or the first error; each line goes
 * through text(), so a hint added there reaches every list.
 */
#include "cli/LogLines.h"

QString LogLines::text(const LogEntry &entry)
{
    if (entry.kind == LogEntry::Kind::DigitalLinesLeftOut)
        return entry.text + ": use --digital";
    return entry.text;
}

QStringList LogLines::texts(const QVector<LogEntry> &log)
{
    QStringList lines;
    for (const LogEntry &entry : log)
        lines.append(text(entry));
    return lines;
}

QStringList LogLines::warnings(const QVector<LogEntry> &log)
{
    QStringList lines;
    for (const LogEntry &entry : log) {
        if (entry.severity == LogEntry::Severity::Note || entry.severity == LogEntry::Severity::Warning)
            lines.append(text(entry));
    }
    return lines;
}

QString LogLines::firstError(const QVector<LogEntry> &log)
{
    for (const LogEntry &entry : log) {
        if (entry.severity == LogEntry::Severity::Error)
            return text(entry);
    }
    // InfoReport::jsonText() tells "no error" by this empty string and writes null.
    return QString();
}
