#include "cli/LogLines.h"

QStringList LogLines::warnings(const QStringList &log)
{
    QStringList lines;
    for (const QString &line : log) {
        if (line.startsWith("Note:") || line.startsWith("Warning:"))
            lines.append(line);
    }
    return lines;
}

// A file that is no recording at all is told without the "Error:" prefix.
QString LogLines::firstError(const QStringList &log)
{
    for (const QString &line : log) {
        if (line.startsWith("Error") || line.startsWith("Not a WaveSurfer file"))
            return line;
    }
    return QString();
}
