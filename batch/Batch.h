#ifndef BATCH_H
#define BATCH_H

#include "batch/FileOutcome.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QVector>

// A batch of files as both front ends run it: the queue, how each file
// ended, the progress, and the words that report them. The front ends keep
// their own records of the files, by their place in the batch; a batch may
// hold millions, so it keeps only each file's size.
//
// A document that lost sweeps counts as failed: it is written, but a batch
// that says "converted" has converted every sweep, and a script sees the loss
// in the exit status and the failed list.
class Batch
{
public:
    using Ending = FileOutcome::Ending;
    // Converting, reading what files hold (the summary then says "read"), or
    // drawing them ("drawn").
    enum class Work { Conversion, Inspection, Drawing };

    explicit Batch(Work work = Work::Conversion) : work(work) {}

    // Queues a file and returns its place; the first one starts the clock.
    // The bytes are those it will convert: none for a file that will end
    // without a worker.
    int add(qint64 bytes);
    int size() const { return sizes.size(); }
    int queued() const { return sizes.size() - next; }
    // The first queued file's place; it runs until it ends.
    int takeNext();
    // The running file got this far (in the worker's own units).
    void setProgress(int index, qint64 done, qint64 total);
    // A folder without recordings is withdrawn: it holds no file.
    void fileEnded(int index, Ending ending);
    // The queued files end cancelled, unstarted; returns the first one's place
    // (the rest follow it to the end of the batch).
    int cancelQueued();

    bool anyFailed() const { return failedCount > 0; }
    // In the order of the batch, whichever ended first.
    QVector<int> failedFiles() const;

    // "2 of 9 files, 120.5 of 412.5 MB, 0:41 left"
    QString progressText() const;
    // The bytes of the batch done so far, and all of them: what a bar shows
    // beside progressText.
    qint64 bytesDone() const;
    qint64 bytes() const { return byteCount; }
    // "2 of 9 files, 1 failed, 3.4 MB/s, 0:41 left"
    QString rateText() const;
    // "Summary: 8 converted, 1 failed; 412.5 MB in 1:02"; skipped and
    // cancelled files are named only when there are any.
    QString summaryLine() const;
    // The --json --summary counts, without the failed files.
    int converted() const { return convertedCount; }
    int skipped() const { return skippedCount; }
    int cancelled() const { return cancelledCount; }
    qint64 bytesConverted() const { return convertedBytes; }
    qint64 elapsed() const { return clock.isValid() ? clock.elapsed() : 0; }

    // "Cancelled: NAME", after the running file's lines.
    static QString cancelledLine(const QString &name);
    // "Not converted (cancelled): a.h5, b.h5", and "Failed: ...": a few
    // names on the line, more one per line below it.
    static QStringList listLines(const QString &label, const QStringList &names);
    static const char *const notStartedLabel;
    static const char *const failedLabel;
    // Names up to this many on the label's line.
    static const int namesOnOneLine = 3;
    // "1:02", or "1:01:02" from an hour on.
    static QString duration(qint64 seconds);

private:
    int ended() const { return convertedCount + failedCount + skippedCount + cancelledCount; }
    QString timeLeft() const;

    Work work;
    QVector<qint64> sizes;
    int next = 0;
    int withdrawn = 0;
    int convertedCount = 0;
    int failedCount = 0;
    int skippedCount = 0;
    int cancelledCount = 0;
    qint64 convertedBytes = 0;
    // Of the files that ended in a worker or were dropped, whatever the outcome.
    qint64 bytesEnded = 0;
    qint64 byteCount = 0;
    QHash<int, double> runningFractions;
    QVector<int> failed;
    QElapsedTimer clock;
};

#endif
