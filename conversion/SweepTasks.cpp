/*
 * Hands out one sweep's work to threads that loop on next() and carry out each task without the
 * lock held. Finished work comes back through read() and written(), which move the buffer between
 * the free and waiting lists. Both wake the threads waiting in next().
 */
#include "conversion/SweepTasks.h"

void SweepTasks::start(const std::vector<SweepBlock *> &buffers, qint64 blockCount)
{
    const std::lock_guard<std::mutex> lock(mutex);
    freeBlocks = buffers;
    readBlocks.clear();
    count = blockCount;
    nextRead = 0;
    writtenCount = 0;
    bytesWritten = 0;
    reading = false;
    stopped = false;
}

SweepTasks::Task SweepTasks::next(bool reports)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Task task;
        // Checked before the end of the work, so the last bytes are reported before Done.
        if (reports && bytesWritten > 0) {
            task.kind = Kind::Report;
            task.value = bytesWritten;
            bytesWritten = 0;
            return task;
        }
        if (stopped || writtenCount == count)
            return task;
        if (!readBlocks.empty()) {
            task.kind = Kind::Write;
            task.block = readBlocks.front();
            readBlocks.pop_front();
            return task;
        }
        // Without a free buffer reading waits for written(), which bounds the memory.
        if (!reading && nextRead < count && !freeBlocks.empty()) {
            reading = true;
            task.kind = Kind::Read;
            task.block = freeBlocks.back();
            freeBlocks.pop_back();
            task.value = nextRead++;
            return task;
        }
        changed.wait(lock);
    }
}

void SweepTasks::read(SweepBlock *block)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        reading = false;
        // A block whose reading failed never counts as written, so Done then comes only through
        // stop().
        if (block->readFailed)
            freeBlocks.push_back(block);
        else
            readBlocks.push_back(block);
    }
    changed.notify_all();
}

void SweepTasks::written(SweepBlock *block, qint64 bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        freeBlocks.push_back(block);
        ++writtenCount;
        bytesWritten += bytes;
    }
    changed.notify_all();
}

void SweepTasks::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    changed.notify_all();
}
