#ifndef SWEEPPIPELINE_H
#define SWEEPPIPELINE_H

#include "conversion/BlockQueue.h"
#include "conversion/TaskThread.h"
#include "wavesurfer/LogLine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DocumentWriter;
class WaveSurferRecording;

// Hands the open sweep to a writer a block at a time, in memory bounded
// whatever the sweep's length. A second thread reads the next blocks while
// this one writes, through a few reused buffers; both threads convert a
// block's pieces, so that the scaling goes to whichever has the time.
class SweepPipeline
{
public:
    enum class Result { Written, Failed, Cancelled };
    // Bytes of raw samples handed over since the last report.
    using ProgressStep = std::function<void(qint64 bytes)>;

    explicit SweepPipeline(WaveSurferRecording &recording);
    ~SweepPipeline();

    // Once per file: clears the buffers the library fills.
    void clearBlocks();
    void setProgressStep(const ProgressStep &step);
    void setLogSink(const LogLineSink &sink);
    // Checked after every block.
    void setCancelFlag(const std::atomic_bool *flag);
    // The thread that reads ahead, started now rather than at the first
    // sweep of more than one block.
    void startThread();

    // A sweep that fails part-way, or is cancelled, is not kept: the writer
    // leaves nothing of it.
    Result writeSweep(DocumentWriter &writer);
    // Reads the open sweep's blocks as writing does, handing them to no
    // writer; false, with the reader's failure logged, when one cannot be
    // read.
    bool readSweep();

private:
    qint64 blockCount() const;
    void reserve(SweepBlock &block) const;
    int channelBands() const;
    void placeBand(SweepBlock &block, int band) const;
    void produce();
    void readBlock(PipelineBlock &buffer, qint64 index);
    void convertPieces(PipelineBlock &buffer) const;
    bool cancelled() const;
    void logError(const QString &text) const;

    WaveSurferRecording &recording;
    // The writer of the sweep being written, for the reading thread too.
    DocumentWriter *writer = nullptr;
    ProgressStep progressStep;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    std::vector<std::unique_ptr<PipelineBlock>> blocks;
    BlockQueue freeBlocks;
    BlockQueue filledBlocks;
    // Last: it stops before the blocks and queues it fills are gone.
    TaskThread readingThread;
};

#endif
