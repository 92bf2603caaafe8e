#ifndef CHUNKCOMPRESSOR_H
#define CHUNKCOMPRESSOR_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Shuffles and deflates chunks of a dataset on several threads, as HDF5's
// own shuffle and deflate filters would, so that the chunks can be written
// whole. The threads start with the compressor: a confined process may
// start none later.
class ChunkCompressor
{
public:
    struct Chunk
    {
        std::vector<unsigned char> bytes; // the samples; replaced by what is stored
        size_t elementSize = 1;
        int level = 0;
        bool failed = false;
        std::atomic_bool done{false};
    };

    // No threads: chunks are compressed as they are given.
    explicit ChunkCompressor(int threads);
    ~ChunkCompressor();
    ChunkCompressor(const ChunkCompressor &) = delete;
    ChunkCompressor &operator=(const ChunkCompressor &) = delete;

    int threadCount() const { return int(threads.size()); }
    void submit(const std::shared_ptr<Chunk> &chunk);
    // Returns once chunk is done.
    void wait(const Chunk &chunk);

    // bytes shuffled (byte i of every element together) and deflated at
    // level into a zlib stream; false when zlib fails.
    static bool compress(Chunk &chunk);

private:
    void serve();

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Chunk>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
};

#endif
