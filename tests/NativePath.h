#ifndef NATIVEPATH_H
#define NATIVEPATH_H

#include <QDir>
#include <QStringList>

// What a person reads: the programs show paths in the system's form
// (backslashes on Windows). Expected paths and lines are written with forward
// slashes and compared through these.
inline QString shown(const QString &pathOrLine)
{
    return QDir::toNativeSeparators(pathOrLine);
}

inline QStringList shown(QStringList lines)
{
    for (QString &line : lines)
        line = shown(line);
    return lines;
}

#endif
