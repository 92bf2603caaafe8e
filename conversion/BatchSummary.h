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

// The words in which both front ends tell how a batch went, so that the
// window's summary and progress read exactly like the tool's.
namespace BatchSummary {

// Only the tool can skip files; the window leaves the count out.
enum class Skipping { Counted, NotCounted };

// "Summary: 8 converted, 1 failed, 0 skipped; 412.5 MB in 1:02"
QString line(const BatchCounts &counts, qint64 elapsedMs, Skipping skipping);
// "1:02", or "1:01:02" from an hour on.
QString duration(qint64 seconds);
// "412.5 MB"
QString megabytes(double bytes);
// The time the rest will take at the pace so far, as duration() gives it.
QString timeLeft(qint64 bytesDone, qint64 byteCount, qint64 elapsedMs);

}

#endif
