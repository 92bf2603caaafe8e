#ifndef BLOCKPIECES_H
#define BLOCKPIECES_H

#include <condition_variable>
#include <mutex>

// A block's conversion cut into pieces (a run of scans of one of its
// channels), claimed in order by whichever thread has the time: the reading
// thread once it has read the block, the writing thread when it comes to
// write it. So the two share the scaling, whichever side is the slower.
class BlockPieces
{
public:
    struct Piece
    {
        int channel = 0;  // within the block
        int firstScan = 0;
        int scans = 0;
    };

    // Pieces of about pieceScans scans; none for a block not to convert.
    void reset(int channels, int scans);
    Piece piece(int index) const;
    // The next piece nobody has claimed; -1 when none is left.
    int claim();
    void finish();
    // Until every piece is finished: called once no piece is left to claim.
    void waitForAll();

private:
    std::mutex mutex;
    std::condition_variable finished;
    int scans = 0;
    int perChannel = 1;
    int count = 0;
    int claimed = 0;
    int done = 0;
};

#endif
