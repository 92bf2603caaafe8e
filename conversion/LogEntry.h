#ifndef LOGENTRY_H
#define LOGENTRY_H

#include "wavesurfer/LogLine.h"

#include <QJsonObject>
#include <QMetaType>

// One line of a file's log as it crosses from a worker to its client, its
// severity and kind beside its words.
struct LogEntry : LogLine
{
    QJsonObject toJson() const;
    // Anything unknown reads as a plain line of information.
    static LogEntry fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(LogEntry)

#endif
