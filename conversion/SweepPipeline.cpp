#include "conversion/SweepPipeline.h"

#include "document/DocumentWriter.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <new>

namespace {
// Blocks in flight: one being read, one or two being converted and written,
// the rest absorbing the moments either thread is not scheduled.
const int bufferCount = 4;

// The second thread stops however the sweep ends, an exception included: it
// must not be left filling blocks that are gone.
class Helping
{
public:
    Helping(TaskThread &thread, SweepTasks &tasks) : thread(thread), tasks(tasks) {}
    ~Helping() { join(); }
    Helping(const Helping &) = delete;
    Helping &operator=(const Helping &) = delete;

    // Without a thread the caller does every task itself.
    void start(const std::function<void()> &work) { running = thread.run(work); }
    void join()
    {
        tasks.stop();
        if (running)
            thread.wait();
        running = false;
    }

private:
    TaskThread &thread;
    SweepTasks &tasks;
    bool running = false;
};

}

SweepPipeline::SweepPipeline(WaveSurferRecording &recording) : recording(recording)
{
    for (int i = 0; i < bufferCount; ++i)
        blocks.push_back(std::make_unique<SweepBlock>());
}

SweepPipeline::~SweepPipeline() = default;

void SweepPipeline::startThread()
{
    helpingThread.start();
}

void SweepPipeline::clearBlocks()
{
    for (const std::unique_ptr<SweepBlock> &block : blocks)
        block->clear();
}

void SweepPipeline::setProgressStep(const ProgressStep &step)
{
    progressStep = step;
}

void SweepPipeline::setLogSink(const LogLineSink &sink)
{
    logSink = sink;
}

void SweepPipeline::logError(const QString &text) const
{
    if (logSink)
        logSink({LogLine::Severity::Error, text});
}

void SweepPipeline::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
}

bool SweepPipeline::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

// Digital lines come after the analog channels, in bands of their own: a
// band never mixes the two.
int SweepPipeline::channelBands() const
{
    const int perBlock = recording.channelsPerBlock();
    return (recording.channelCount() + perBlock - 1) / perBlock
            + (recording.convertedLineCount() + perBlock - 1) / perBlock;
}

void SweepPipeline::placeBand(SweepBlock &block, int band) const
{
    const int perBlock = recording.channelsPerBlock();
    const int analogBands = (recording.channelCount() + perBlock - 1) / perBlock;
    if (band < analogBands) {
        block.firstChannel = band * perBlock;
        block.channels = qMin(perBlock, recording.channelCount() - block.firstChannel);
        return;
    }
    const int firstLine = (band - analogBands) * perBlock;
    block.firstChannel = recording.channelCount() + firstLine;
    block.channels = qMin(perBlock, recording.convertedLineCount() - firstLine);
}

qint64 SweepPipeline::blockCount() const
{
    if (recording.channelCount() + recording.convertedLineCount() == 0 || recording.scansPerSweep() == 0)
        return 0;
    const qint64 scanBands = (qint64(recording.scansPerSweep()) + recording.scansPerBlock() - 1)
            / recording.scansPerBlock();
    return channelBands() * scanBands;
}

SweepPipeline::Result SweepPipeline::writeSweep(DocumentWriter &target, int sweep)
{
    target.beginSweep(sweep, recording.scansPerSweep());

    // Sized here, where a shortage of memory can be reported, and kept for
    // the next sweep.
    std::vector<SweepBlock *> buffers;
    try {
        for (const std::unique_ptr<SweepBlock> &block : blocks) {
            reserve(*block);
            buffers.push_back(block.get());
        }
    } catch (const std::bad_alloc &) {
        logError("Error: not enough memory to convert the sweep");
        target.endSweep(false);
        return Result::Failed;
    }
    const qint64 count = blockCount();
    tasks.start(buffers, count);
    writer = &target;
    writesAtOnce = target.writesBlocksAtOnce();
    readFailed = false;
    cancelSeen = false;

    // A sweep of one block has nothing to share: a second thread would only
    // cost the hand-offs.
    {
        Helping helper(helpingThread, tasks);
        if (count > 1)
            helper.start([this] { work(false); });
        work(true);
    }
    writer = nullptr;

    const Result result = readFailed ? Result::Failed : cancelSeen ? Result::Cancelled : Result::Written;
    if (result == Result::Failed)
        recording.reportReaderError();
    target.endSweep(result == Result::Written);
    return result;
}

bool SweepPipeline::readSweep()
{
    SweepBlock &block = *blocks.front();
    try {
        reserve(block);
    } catch (const std::bad_alloc &) {
        logError("Error: not enough memory to read the sweep");
        return false;
    }
    for (qint64 i = 0; i < blockCount(); ++i) {
        readBlock(block, i);
        if (block.readFailed) {
            recording.reportReaderError();
            return false;
        }
        if (progressStep)
            progressStep(2 * qint64(block.channels) * block.scans);
    }
    return true;
}

// Throws std::bad_alloc when the block's buffers cannot be had.
void SweepPipeline::reserve(SweepBlock &block) const
{
    block.reserve(size_t(recording.channelsPerBlock()) * size_t(recording.scansPerBlock()));
    if (recording.convertedLineCount() > 0)
        block.reserveBits(size_t(recording.scansPerBlock()));
}

// Run by both threads; only the one that reports passes progress on.
void SweepPipeline::work(bool reports)
{
    for (;;) {
        const SweepTasks::Task task = tasks.next(reports);
        switch (task.kind) {
        case SweepTasks::Kind::Done:
            return;
        case SweepTasks::Kind::Report:
            if (progressStep)
                progressStep(task.value);
            break;
        case SweepTasks::Kind::Read:
            readBlock(*task.block, task.value);
            if (task.block->readFailed) {
                readFailed = true;
                tasks.stop();
            }
            tasks.read(task.block);
            break;
        case SweepTasks::Kind::Write:
            writeBlock(*task.block);
            break;
        }
    }
}

void SweepPipeline::writeBlock(SweepBlock &block)
{
    writer->convert(block);
    if (writesAtOnce) {
        writer->writeBlock(block);
    } else {
        const std::lock_guard<std::mutex> lock(writing);
        writer->writeBlock(block);
    }
    // Counted before the block goes back: a thread refills it.
    const qint64 bytes = SweepBlock::rawSampleBytes * block.channels * block.scans;
    if (cancelled()) {
        cancelSeen = true;
        tasks.stop();
    }
    tasks.written(&block, bytes);
}

// Blocks go scan band after scan band, and within one, channel band after
// channel band, so that each band of chunks is decoded once.
void SweepPipeline::readBlock(SweepBlock &block, qint64 index)
{
    const int bands = channelBands();
    placeBand(block, int(index % bands));
    block.firstScan = index / bands * recording.scansPerBlock();
    block.scans = int(qMin<qint64>(recording.scansPerBlock(), recording.scansPerSweep() - block.firstScan));
    if (block.firstChannel >= recording.channelCount())
        block.readFailed = !recording.readDigitalBlock(block.firstScan, block.scans, block.bits.get());
    else
        block.readFailed = !recording.readSweepBlock(block.firstChannel, block.channels,
                                                     block.firstScan, block.scans, block.raw.get());
}
