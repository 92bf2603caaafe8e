#ifndef PREVIEWREADER_H
#define PREVIEWREADER_H

#include "conversion/PreviewEnvelope.h"
#include "conversion/PreviewRequest.h"
#include "wavesurfer/LogLine.h"

#include <QVector>

#include <atomic>
#include <functional>
#include <vector>

class Hdf5FileReader;
class WaveSurferRecording;

// Works out a preview's envelope from a recording whose header is read and
// sweeps found: reads only the scans the range needs, a block at a time, and
// keeps the least and greatest value of each pixel column. Memory follows
// the block and the width, never the sweep.
class PreviewReader
{
public:
    // Bytes of raw samples read, out of those the range holds.
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;

    // reader is the one recording reads from, for the sweeps' times.
    PreviewReader(WaveSurferRecording &recording, Hdf5FileReader &reader);

    void setProgressSink(const ProgressSink &sink);
    void setLogSink(const LogLineSink &sink);
    // Checked after every block: a set flag ends the reading, not ok.
    void setCancelFlag(const std::atomic_bool *flag);

    PreviewEnvelope read(const PreviewRequest &request);

private:
    struct Placement
    {
        int trace = 0;
        // Where the sweep's scan 0 lies on the axis.
        qint64 offset = 0;
    };

    void describeChannels();
    void planSweeps(const PreviewRequest &request);
    void readTimes();
    void chooseRange(const PreviewRequest &request);
    bool fitColumns(int requestedWidth);
    void prepareScaling();
    void readSweep(int index, const Placement &placement);
    void reportUnreadable(const PreviewEnvelope::Sweep &sweep);
    bool readBlock(qint64 firstScan, int scans, const Placement &placement);
    void addAnalog(int channel, const qint16 *raw, int scans, qint64 axisPosition, int trace);
    void addDigital(const quint32 *bits, int scans, qint64 axisPosition, int trace);
    void fillSparseColumns();
    bool cancelled() const;
    void logError(const QString &text) const;

    WaveSurferRecording &recording;
    Hdf5FileReader &reader;
    ProgressSink progressSink;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    PreviewEnvelope envelope;
    QVector<Placement> placements;
    // Per analog channel: whether its scaling never turns back, so that a
    // column's extremes are those of its extreme raw samples.
    QVector<bool> monotonic;
    std::vector<qint16> raw;
    std::vector<double> scaled;
    std::vector<quint32> bits;
    qint64 workDone = 0;
    qint64 workTotal = 0;
};

#endif
