#ifndef BLOCKQUEUE_H
#define BLOCKQUEUE_H

#include "conversion/PipelineBlock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// Hands blocks from one thread to another. A closed queue gives no more
// blocks, so that a thread waiting on it stops.
class BlockQueue
{
public:
    void push(PipelineBlock *block)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(block);
        }
        changed.notify_one();
    }

    // Waits for a block; nullptr once the queue is closed.
    PipelineBlock *pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return closed || !blocks.empty(); });
        if (closed)
            return nullptr;
        PipelineBlock *block = blocks.front();
        blocks.pop_front();
        return block;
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
    void reset(const std::vector<PipelineBlock *> &initial)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        blocks.assign(initial.begin(), initial.end());
        closed = false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PipelineBlock *> blocks;
    bool closed = false;
};

#endif
