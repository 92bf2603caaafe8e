#ifndef BLOCKQUEUE_H
#define BLOCKQUEUE_H

#include "document/SweepBlock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// Hands blocks from one thread to another. A closed queue gives no more
// blocks, so that a thread waiting on it stops.
class BlockQueue
{
public:
    void push(SweepBlock *block)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(block);
        }
        changed.notify_one();
    }

    // Waits for a block; nullptr once the queue is closed.
    SweepBlock *pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return closed || !blocks.empty(); });
        if (closed)
            return nullptr;
        SweepBlock *block = blocks.front();
        blocks.pop_front();
        return block;
    }

    size_t size()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }

    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }

    // Empty and open again, for the next sweep.
    void reset(const std::vector<SweepBlock *> &initial)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        blocks.assign(initial.begin(), initial.end());
        closed = false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SweepBlock *> blocks;
    bool closed = false;
};

#endif
