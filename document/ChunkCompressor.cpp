/*
 * Shuffles and deflates chunks in place, on its own threads where there are any. submit() queues a
 * chunk, serve() takes it, compresses it without the lock and marks it done, and wait() returns
 * once that mark is set. failed is set before done, so it can be read after wait().
 */
#include "document/ChunkCompressor.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

ChunkCompressor::ChunkCompressor(int threadCount)
{
    for (int i = 0; i < threadCount; ++i) {
        try {
            threads.emplace_back(&ChunkCompressor::serve, this);
        } catch (const std::system_error &) {
            break; // fewer threads, or none: the caller's thread compresses
        }
    }
}

// serve() ends only once the queue is empty, so chunks already submitted are still compressed.
ChunkCompressor::~ChunkCompressor()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    queued.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

void ChunkCompressor::submit(const std::shared_ptr<Chunk> &chunk)
{
    if (threads.empty()) {
        chunk->failed = !compress(*chunk);
        chunk->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(chunk);
    }
    queued.notify_one();
}

void ChunkCompressor::wait(const Chunk &chunk)
{
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return chunk.done.load(); });
}

void ChunkCompressor::serve()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        queued.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            return;
        const std::shared_ptr<Chunk> chunk = queue.front();
        queue.pop_front();
        lock.unlock();
        const bool ok = compress(*chunk);
        lock.lock();
        chunk->failed = !ok;
        chunk->done = true;
        // Wakes every waiter, since each may wait for a different chunk.
        finished.notify_all();
    }
}

bool ChunkCompressor::compress(Chunk &chunk)
{
    const size_t size = chunk.bytes.size();
    const size_t width = chunk.elementSize;
    std::vector<unsigned char> shuffled(size);
    const size_t elements = size / width;
    // Groups bytes by their place in the element: with width 2, a0 a1 b0 b1 becomes a0 b0 a1 b1.
    // The width must not be 0.
    for (size_t b = 0; b < width; ++b) {
        unsigned char *to = shuffled.data() + b * elements;
        for (size_t e = 0; e < elements; ++e)
            to[e] = chunk.bytes[e * width + b];
    }
    // Bytes past the last whole element stay where they are, as the filter leaves them.
    std::copy(chunk.bytes.begin() + long(elements * width), chunk.bytes.end(),
              shuffled.begin() + long(elements * width));
    // The worst-case size going in, the compressed size coming out of compress2(); the input is
    // already copied to shuffled, so bytes can take the output.
    uLongf stored = compressBound(uLong(size));
    chunk.bytes.resize(stored);
    if (compress2(chunk.bytes.data(), &stored, shuffled.data(), uLong(size), chunk.level) != Z_OK)
        return false;
    chunk.bytes.resize(stored);
    return true;
}
