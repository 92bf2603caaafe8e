/*
 * Keeps the running totals of a batch and turns them into progress text and a closing summary.
 * Files are added first, then each is started, advanced and ended, or dropped unstarted. Bytes
 * rather than file counts drive the time estimate, and finish() resets everything for the next
 * batch.
 */
#include "ui/BatchTally.h"

// The clock starts with the first file only, so later additions don't restart the pace.
void BatchTally::addFile(qint64 bytes)
{
    if (!clock.isValid())
        clock.start();
    ++fileCount;
    byteCount += bytes;
}

void BatchTally::fileStarted(qint64 bytes)
{
    runningBytes = bytes;
    fileFraction = 0;
}

// Only the ratio is kept, as the units need not be bytes: 30 of 40 gives 0.75, 50 of 40 gives 1,
// and a total of zero gives 0.
void BatchTally::setFileProgress(qint64 done, qint64 total)
{
    fileFraction = total > 0 ? double(qBound<qint64>(0, done, total)) / double(total) : 0;
}

void BatchTally::fileEnded(qint64 bytes, ConversionOutcome outcome, const QString &name)
{
    // The file's whole size counts as done whatever the outcome. The fraction is cleared with it,
    // or progressText() would count the running bytes twice.
    bytesEnded += bytes;
    fileFraction = 0;
    switch (outcome) {
    case ConversionOutcome::Converted:
        ++counts.converted;
        counts.bytesConverted += bytes;
        break;
    case ConversionOutcome::Failed:
        ++counts.failed;
        failedNames.append(name);
        break;
    case ConversionOutcome::Cancelled:
        ++counts.cancelled;
        break;
    }
}

void BatchTally::dropped(int count, qint64 bytes)
{
    counts.cancelled += count;
    bytesEnded += bytes;
}

QString BatchTally::progressText() const
{
    const qint64 bytesDone = bytesEnded + qint64(fileFraction * double(runningBytes));
    QString text = QString("%1 of %2 files, %3 of %4 MB")
                       .arg(counts.ended())
                       .arg(fileCount)
                       .arg(double(bytesDone) / 1e6, 0, 'f', 1)
                       .arg(double(byteCount) / 1e6, 0, 'f', 1);
    // At the pace so far, as the tool's progress line reckons it.
    if (bytesDone > 0 && clock.isValid()) {
        // With 120.5 of 412.5 MB done after 17 s, 292 / 120.5 * 17 gives 41 s left.
        const double secondsLeft = double(byteCount - bytesDone) / double(bytesDone) * double(clock.elapsed()) / 1000;
        text += ", " + BatchSummary::duration(qint64(secondsLeft)) + " left";
    }
    return text;
}

QStringList BatchTally::finish()
{
    // The lines are built before the reset below, which clears the counts and invalidates the
    // clock.
    QStringList lines{BatchSummary::line(counts, clock.isValid() ? clock.elapsed() : 0)};
    if (!failedNames.isEmpty())
        lines.append("Failed: " + failedNames.join(", "));
    *this = BatchTally();
    return lines;
}
