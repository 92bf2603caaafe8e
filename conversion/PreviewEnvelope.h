#ifndef PREVIEWENVELOPE_H
#define PREVIEWENVELOPE_H

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <limits>

struct PreviewRequest;

// What a preview shows: for every trace (one per sweep overlaid, or one for
// the sweeps in sequence) and every channel, the least and the greatest
// scaled value of each pixel column, so that a single-sample spike is never
// lost. A column without samples (a gap, a damaged sweep) holds NaN. Its
// size follows from the width, never from the recording.
struct PreviewEnvelope
{
    // Far wider than a screen.
    static constexpr int maxWidth = 8192;
    // Columns of all traces and channels together: 8 MB of values, well
    // inside a worker's message.
    static constexpr qint64 maxColumns = qint64(1) << 19;
    // A sweep's digital value holds at most this many lines.
    static constexpr int maxLines = 32;

    struct Channel
    {
        QString name;
        QString unit;
        bool digital = false;
        // False for values that are raw counts (divided by the channel's
        // scale), not physical units: the recording has no calibration.
        bool calibrated = true;
    };
    struct Sweep
    {
        QString name;
        qint64 scans = 0;
        // False for a sweep that could not be read, or only in part.
        bool readable = false;
        // Seconds from the run's start; NaN where the recording says none.
        double startTime = std::numeric_limits<double>::quiet_NaN();
    };
    struct Column
    {
        QVector<double> minima;
        QVector<double> maxima;
    };
    // A trace holds one Column set per channel.
    using Trace = QVector<Column>;

    // False when the recording could not be read; the log says why.
    bool ok = false;
    double sampleRate = 0;
    // Sweeps in the recording, and those of the range asked for.
    int sweepCount = 0;
    // The clock at the run's start (year, month, day, hour, minute,
    // seconds); empty when unknown.
    QVector<double> runStart;
    int firstSweep = 0;
    QVector<Sweep> sweeps;
    QVector<Channel> channels;
    // Active digital lines the recording holds that were not asked for.
    int hiddenLines = 0;
    bool overlay = false;
    // The scans shown, on the time axis, and the columns they fill.
    qint64 firstScan = 0;
    qint64 scans = 0;
    // The scans of the whole axis: the longest sweep overlaid, or all in sequence.
    qint64 axisScans = 0;
    int width = 0;
    QVector<Trace> traces;

    // Empty when this envelope answers request within the bounds; otherwise
    // what is wrong with it.
    QString problemFor(const PreviewRequest &request) const;
    // What a sweep's start and a run's clock may be: a time within a year of
    // the run's start, a date and time that exist. The reader keeps no other.
    static bool isStartTime(double seconds);
    static bool isClock(const QVector<double> &fields);

    QJsonObject toJson() const;
    static PreviewEnvelope fromJson(const QJsonObject &object);
};

#endif
