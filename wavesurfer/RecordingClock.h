#ifndef RECORDINGCLOCK_H
#define RECORDINGCLOCK_H

#include <QStringList>
#include <QVector>

class Hdf5FileReader;

// When a recording was made: the clock at its run's start and each sweep's
// timestamp, as far as the file tells them. Neither a sample nor a document
// depends on them, so a clock that is missing or unreadable is only absent.
struct RecordingClock
{
    // Year, month, day, hour, minute, seconds; empty when the header has none.
    QVector<double> runStart;
    // Seconds from the run's start, entry for entry with the sweeps; NaN
    // where a sweep has none (trials of WaveSurfer before 0.8).
    QVector<double> sweepTimes;

    // Reads from the file's root group, open in reader for the sweeps.
    static RecordingClock read(Hdf5FileReader &reader, const QStringList &sweepNames);
};

#endif
