#ifndef SWEEPWRITER_H
#define SWEEPWRITER_H

#include "document/BlockQueue.h"
#include "document/ScaledValueTables.h"
#include "document/TaskThread.h"
#include "wavesurfer/LogLine.h"

#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class StelvarDocument;
class WaveSurferRecording;

// Writes the open sweep's data columns a block at a time, in memory bounded
// whatever the sweep's length: the columns are laid out first, then each
// block's values are written at their places. A second thread reads the
// next blocks while this one writes, through a few reused buffers; either
// thread converts, whichever has the time.
class SweepWriter
{
public:
    enum class Result { Written, Failed, Cancelled };
    // Bytes of raw samples converted since the last report.
    using ProgressStep = std::function<void(qint64 bytes)>;

    SweepWriter(WaveSurferRecording &recording, StelvarDocument &document);
    ~SweepWriter();

    // Once per file, after the header: clears the buffers the library fills,
    // and makes the value tables of its channels, when each channel has
    // enough samples in the file to pay for one.
    void prepare(qint64 scansPerChannel);
    void setProgressStep(const ProgressStep &step);
    void setLogSink(const LogLineSink &sink);
    // Checked after every block.
    void setCancelFlag(const std::atomic_bool *flag);
    // The thread that reads ahead, started now rather than at the first
    // sweep of more than one block.
    void startThread();

    // A sweep that fails part-way, or is cancelled, leaves nothing in the
    // document: it is cut back to where the sweep began.
    Result writeSweepColumns();
    // Reads the open sweep's blocks as writing does, converting and writing
    // nothing; false, with the reader's failure logged, when one cannot be
    // read.
    bool readSweep();

private:
    qint64 blockCount() const;
    void reserve(SweepBlock &block) const;
    int channelBands() const;
    void placeBand(SweepBlock &block, int band) const;
    bool isDigital(const SweepBlock &block) const;
    void convertLines(SweepBlock &block) const;
    void produce();
    void readBlock(SweepBlock &block, qint64 index);
    void convertBlock(SweepBlock &block);
    void writeBlock(const SweepBlock &block);
    bool cancelled() const;
    void logError(const QString &text) const;

    WaveSurferRecording &recording;
    StelvarDocument &document;
    ScaledValueTables tables;
    ProgressStep progressStep;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    std::vector<std::unique_ptr<SweepBlock>> blocks;
    BlockQueue freeBlocks;
    BlockQueue filledBlocks;
    QVector<qint64> valuePositions;
    // Last: it stops before the blocks and queues it fills are gone.
    TaskThread readingThread;
};

#endif
