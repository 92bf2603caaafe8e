#include "conversion/BlockPieces.h"

#include <algorithm>
#include <cstdint>

namespace {
// 256 KB of values: a hand-off costs little beside converting it, and a
// thread left waiting for the other's last piece waits briefly.
const int pieceScans = 32768;
}

void BlockPieces::reset(int channels, int blockScans)
{
    const std::lock_guard<std::mutex> lock(mutex);
    scans = blockScans;
    perChannel = std::max(1, (blockScans + pieceScans - 1) / pieceScans);
    count = blockScans > 0 ? channels * perChannel : 0;
    claimed = 0;
    done = 0;
}

BlockPieces::Piece BlockPieces::piece(int index) const
{
    Piece piece;
    piece.channel = index / perChannel;
    const int part = index % perChannel;
    // Even parts, so that no piece is a sliver.
    piece.firstScan = int(std::int64_t(scans) * part / perChannel);
    piece.scans = int(std::int64_t(scans) * (part + 1) / perChannel) - piece.firstScan;
    return piece;
}

int BlockPieces::claim()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return claimed < count ? claimed++ : -1;
}

void BlockPieces::finish()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++done;
    }
    finished.notify_all();
}

void BlockPieces::waitForAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return done == count; });
}
