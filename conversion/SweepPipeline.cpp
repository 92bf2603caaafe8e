#include "conversion/SweepPipeline.h"

#include "document/DocumentWriter.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <new>

namespace {
// Blocks in flight: one being written, one being converted, two ready to
// absorb the moments either thread is not scheduled.
const int bufferCount = 4;

// The reading ahead ends however the writing ends, an exception included:
// the thread must not be left filling blocks that are gone.
class ReadingAhead
{
public:
    ReadingAhead(TaskThread &thread, BlockQueue &freeBlocks) : thread(thread), freeBlocks(freeBlocks) {}
    ~ReadingAhead() { join(); }
    ReadingAhead(const ReadingAhead &) = delete;
    ReadingAhead &operator=(const ReadingAhead &) = delete;

    // Without a thread the caller reads each block itself.
    void start(const std::function<void()> &work) { running = thread.run(work); }
    bool isRunning() const { return running; }
    // A thread waiting for a free block stops once the queue is closed.
    void join()
    {
        freeBlocks.close();
        if (running)
            thread.wait();
        running = false;
    }

private:
    TaskThread &thread;
    BlockQueue &freeBlocks;
    bool running = false;
};

}

SweepPipeline::SweepPipeline(WaveSurferRecording &recording) : recording(recording)
{
    for (int i = 0; i < bufferCount; ++i)
        blocks.push_back(std::make_unique<PipelineBlock>());
}

SweepPipeline::~SweepPipeline() = default;

void SweepPipeline::startThread()
{
    readingThread.start();
}

void SweepPipeline::clearBlocks()
{
    for (const std::unique_ptr<PipelineBlock> &buffer : blocks)
        buffer->block.clear();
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

SweepPipeline::Result SweepPipeline::writeSweep(DocumentWriter &target)
{
    target.beginSweep(recording.scansPerSweep());

    // Sized here, where a shortage of memory can be reported, and kept for
    // the next sweep.
    std::vector<PipelineBlock *> buffers;
    try {
        for (const std::unique_ptr<PipelineBlock> &buffer : blocks) {
            reserve(buffer->block);
            buffers.push_back(buffer.get());
        }
    } catch (const std::bad_alloc &) {
        logError("Error: not enough memory to convert the sweep");
        target.endSweep(false);
        return Result::Failed;
    }
    freeBlocks.reset(buffers);
    filledBlocks.reset({});

    // The reader is the other thread's alone until it is joined. Without a
    // thread, each block is read here just before it is written: so for a
    // sweep of one block, which has nothing to read ahead, and where starting
    // a thread would cost more than it saves.
    writer = &target;
    const qint64 count = blockCount();
    ReadingAhead producer(readingThread, freeBlocks);
    if (count > 1)
        producer.start([this] { produce(); });

    Result result = Result::Written;
    for (qint64 i = 0; i < count && result == Result::Written; ++i) {
        if (!producer.isRunning()) {
            PipelineBlock *buffer = freeBlocks.pop();
            readBlock(*buffer, i);
            filledBlocks.push(buffer);
        }
        PipelineBlock *buffer = filledBlocks.pop();
        const SweepBlock &block = buffer->block;
        if (block.readFailed) {
            result = Result::Failed;
            break;
        }
        convertPieces(*buffer);
        buffer->pieces.waitForAll();
        target.writeBlock(block);
        // Counted before the block goes back: the other thread refills it.
        const qint64 bytes = SweepBlock::rawSampleBytes * block.channels * block.scans;
        freeBlocks.push(buffer);
        if (progressStep)
            progressStep(bytes);
        if (cancelled())
            result = Result::Cancelled;
    }
    producer.join();
    writer = nullptr;

    if (result == Result::Failed)
        recording.reportReaderError();
    target.endSweep(result == Result::Written);
    return result;
}

bool SweepPipeline::readSweep()
{
    SweepBlock &block = blocks.front()->block;
    try {
        reserve(block);
    } catch (const std::bad_alloc &) {
        logError("Error: not enough memory to read the sweep");
        return false;
    }
    for (qint64 i = 0; i < blockCount(); ++i) {
        readBlock(*blocks.front(), i);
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

void SweepPipeline::produce()
{
    const qint64 count = blockCount();
    for (qint64 i = 0; i < count; ++i) {
        PipelineBlock *buffer = freeBlocks.pop();
        if (!buffer)
            return;
        readBlock(*buffer, i);
        filledBlocks.push(buffer);
        if (buffer->block.readFailed)
            return;
        // The writing thread claims pieces of this block too as soon as it
        // is free: when reading is the slower side, as with compressed
        // chunks, it converts most of them.
        convertPieces(*buffer);
    }
}

// Blocks go scan band after scan band, and within one, channel band after
// channel band, so that each band of chunks is decoded once.
void SweepPipeline::readBlock(PipelineBlock &buffer, qint64 index)
{
    SweepBlock &block = buffer.block;
    const int bands = channelBands();
    placeBand(block, int(index % bands));
    block.firstScan = index / bands * recording.scansPerBlock();
    block.scans = int(qMin<qint64>(recording.scansPerBlock(), recording.scansPerSweep() - block.firstScan));
    if (block.firstChannel >= recording.channelCount())
        block.readFailed = !recording.readDigitalBlock(block.firstScan, block.scans, block.bits.get());
    else
        block.readFailed = !recording.readSweepBlock(block.firstChannel, block.channels,
                                                     block.firstScan, block.scans, block.raw.get());
    buffer.pieces.reset(block.readFailed ? 0 : block.channels, block.scans);
}

// Converts the pieces of the block no thread has claimed yet.
void SweepPipeline::convertPieces(PipelineBlock &buffer) const
{
    for (int index = buffer.pieces.claim(); index >= 0; index = buffer.pieces.claim()) {
        const BlockPieces::Piece piece = buffer.pieces.piece(index);
        writer->convert(buffer.block, piece.channel, piece.firstScan, piece.scans);
        buffer.pieces.finish();
    }
}
