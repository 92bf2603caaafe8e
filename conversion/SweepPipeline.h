#ifndef SWEEPPIPELINE_H
#define SWEEPPIPELINE_H

#include "conversion/SweepTasks.h"
#include "conversion/TaskThread.h"
#include "wavesurfer/LogLine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DocumentWriter;
class WaveSurferRecording;

// Hands the open sweep to a writer a block at a time, in memory bounded
// whatever the sweep's length. Two threads share the work through a few
// reused buffers: while one reads the next block, the other converts and
// writes a block it read; each block is converted and written by one
// thread, from its cache.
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
    // The second thread, started now rather than at the first sweep of more
    // than one block.
    void startThread();

    // A sweep that fails part-way, or is cancelled, is not kept: the writer
    // leaves nothing of it.
    Result writeSweep(DocumentWriter &writer, int sweep);
    // Reads the open sweep's blocks as writing does, handing them to no
    // writer; false, with the reader's failure logged, when one cannot be
    // read.
    bool readSweep();

private:
    qint64 blockCount() const;
    void reserve(SweepBlock &block) const;
    int channelBands() const;
    void placeBand(SweepBlock &block, int band) const;
    void work(bool reports);
    void readBlock(SweepBlock &block, qint64 index);
    void writeBlock(SweepBlock &block);
    bool cancelled() const;
    void logError(const QString &text) const;

    WaveSurferRecording &recording;
    // The writer of the sweep being written, for the other thread too.
    DocumentWriter *writer = nullptr;
    // Held around writes where the writer cannot take two at once.
    std::mutex writing;
    bool writesAtOnce = false;
    // Set by whichever thread finds it, read once both have stopped.
    std::atomic_bool readFailed {false};
    std::atomic_bool cancelSeen {false};
    ProgressStep progressStep;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    std::vector<std::unique_ptr<SweepBlock>> blocks;
    SweepTasks tasks;
    // Last: it stops before the blocks and tasks it uses are gone.
    TaskThread helpingThread;
};

#endif
