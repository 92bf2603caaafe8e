#ifndef RECORDINGDRIVER_H
#define RECORDINGDRIVER_H

#include "conversion/SweepPipeline.h"
#include "document/DocumentModel.h"

#include <QVector>

#include <atomic>
#include <functional>

class DocumentWriter;
class WaveSurferRecording;

// Drives a recording whose header is read and sweeps found into a document
// writer, one sweep at a time: plans the work, checks the room, and logs the
// sweeps that cannot be read. Also checks the sweeps without writing.
class RecordingDriver
{
public:
    enum class Result { Written, Failed, Cancelled };
    // Bytes of raw samples of the converted channels done, out of the total;
    // 0 of 0 while the total is still being worked out.
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;

    explicit RecordingDriver(WaveSurferRecording &recording);

    void setProgressSink(const ProgressSink &sink);
    void setLogSink(const LogLineSink &sink);
    // Checked after every block; a set flag ends the document as Cancelled.
    void setCancelFlag(const std::atomic_bool *flag);
    // Starts the reading thread now: a confined process may start none later.
    void startThreads();

    // Logs and returns false when the recording has more columns than a
    // document can count.
    bool countsFit();
    // Plans the work, checks that there is room for the document, then
    // has writer write it.
    Result writeDocument(DocumentWriter &writer);
    // Opens every sweep as writing does, and on request reads its samples
    // too, logging why one cannot be converted, and returns the scans of
    // each: 0 for a sweep left out. Reading reports progress as writing does.
    QVector<qint64> checkSweeps(bool readSamples = false);
    // What the recording's document holds with sweeps of these scans, 0
    // meaning a sweep left out.
    DocumentModel model(const QVector<qint64> &sweepScans) const;

    // The sweeps that the last document holds.
    int sweepsWrittenLast() const;
    // The sweeps of the last document that could not be read.
    int sweepsFailedLast() const;
    // The scans of each sweep it holds, in order.
    const QVector<qint64> &scansWrittenLast() const;

private:
    int columnsPerSweep() const;
    void reportLostSweeps();
    void reportFailedSweep(int sweep);
    QVector<qint64> planWork();
    bool roomForDocument(const DocumentWriter &writer, qint64 needed);
    void advance(qint64 bytes);
    bool cancelled() const;
    void log(LogLine::Severity severity, const QString &text) const;

    WaveSurferRecording &recording;
    SweepPipeline pipeline;
    ProgressSink progressSink;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    qint64 workDone = 0;
    qint64 workTotal = 0;
    QVector<qint64> scansWritten;
};

#endif
