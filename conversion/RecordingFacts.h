#ifndef RECORDINGFACTS_H
#define RECORDINGFACTS_H

#include <QJsonObject>
#include <QStringList>
#include <QVector>

// What a recording holds, read without converting it: what --info shows.
struct RecordingFacts
{
    struct Channel
    {
        QString name;
        QString unit;
        double scale = 0;
        bool coefficients = false;
    };
    struct Sweep
    {
        QString name;
        qint64 scans = 0;
        bool readable = false;
    };

    // False when the header could not be read; the log says why.
    bool ok = false;
    // Empty for a recording that stores none.
    QString version;
    QString layout;
    double sampleRate = 0;
    double storedSampleRate = 0;
    QVector<Channel> channels;
    QStringList digitalLines;
    bool digitalIncluded = false;
    QVector<Sweep> sweeps;
    // What its document would hold.
    QString documentSummary;
    qint64 documentBytes = 0;

    QJsonObject toJson() const;
    static RecordingFacts fromJson(const QJsonObject &object);
};

#endif
