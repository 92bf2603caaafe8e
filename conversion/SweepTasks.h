#ifndef SWEEPTASKS_H
#define SWEEPTASKS_H

#include "document/SweepBlock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// The work of one sweep, shared by the threads that do it: reading the next
// block (one thread at a time, in order) and converting and writing a block
// that was read (any thread, any order). A thread takes a block waiting to
// be written before it reads another, so that one thread converts a block and
// writes it while its values are still in that thread's cache.
class SweepTasks
{
public:
    enum class Kind { Read, Write, Report, Done };
    struct Task
    {
        Kind kind = Kind::Done;
        SweepBlock *block = nullptr;
        // Read: the block's index in the sweep; Report: bytes of raw samples
        // written since the last report.
        qint64 value = 0;
    };

    void start(const std::vector<SweepBlock *> &buffers, qint64 blockCount);
    // Waits for a task. Only the thread that reports is handed the bytes
    // written, before anything else; Done once every block is written or
    // the work stopped.
    Task next(bool reports);
    // A block read goes on to be written, unless the reading failed.
    void read(SweepBlock *block);
    void written(SweepBlock *block, qint64 bytes);
    // The threads take no more tasks; those running finish.
    void stop();

private:
    std::mutex mutex;
    std::condition_variable changed;
    // One thread at a time reads: the reader is not made for two.
    bool reading = false;
    bool stopped = false;
    std::vector<SweepBlock *> freeBlocks;
    // Read, in order, waiting for a thread to convert and write them.
    std::deque<SweepBlock *> readBlocks;
    // Blocks of the sweep, the next to read, and those written.
    qint64 count = 0;
    qint64 nextRead = 0;
    qint64 writtenCount = 0;
    // Bytes of raw samples not yet handed to the thread that reports.
    qint64 bytesWritten = 0;
};

#endif
