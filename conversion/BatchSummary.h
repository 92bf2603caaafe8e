#ifndef BATCHSUMMARY_H
#define BATCHSUMMARY_H

#include <QString>

// How the files of a batch have ended so far.
struct BatchCounts
{
    int converted = 0;
    int failed = 0;
    int skipped = 0;
    // Cancelled while running, or never started.
    int cancelled = 0;
    // The inputs of the files converted.
    qint64 bytesConverted = 0;

    int ended() const { return converted + failed + skipped + cancelled; }
};

// The words both front ends sum up a batch in.
class BatchSummary
{
public:
    // "Summary: 8 converted, 1 failed; 412.5 MB in 1:02"; skipped and
    // cancelled files are named only when there are any.
    static QString line(const BatchCounts &counts, qint64 elapsedMs);
    // "1:02", or "1:01:02" from an hour on.
    static QString duration(qint64 seconds);
};

#endif
