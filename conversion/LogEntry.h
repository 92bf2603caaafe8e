#ifndef LOGENTRY_H
#define LOGENTRY_H

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One line of a file's log, with how grave it is, so that reports need not
// guess that from its words.
struct LogEntry
{
    enum class Severity { Info, Note, Warning, Error };
    // Lines that each front end completes in its own words, such as the
    // switch that would include what was left out.
    enum class Kind { Plain, DigitalLinesLeftOut };

    Severity severity = Severity::Info;
    QString text;
    Kind kind = Kind::Plain;

    QJsonObject toJson() const;
    // Anything unknown reads as a plain line of information.
    static LogEntry fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(LogEntry)

#endif
