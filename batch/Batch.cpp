/*
 * Keeps the sums of one run. Places are handed out in the order files are queued, and a single
 * cursor, next, parts those already taken from those still waiting. While a file runs it counts by
 * its fraction; when it ends, its full size goes into bytesEnded instead. The progress, rate and
 * time texts are worked out from these sums when asked. A place is made by add, taken by takeNext,
 * may then report progress, and ends through fileEnded, or through cancelQueued if it was not
 * taken.
 */
#include "batch/Batch.h"

#include <algorithm>

const char *const Batch::notStartedLabel = "Not converted (cancelled)";
const char *const Batch::failedLabel = "Failed";

int Batch::add(qint64 bytes)
{
    if (!clock.isValid())
        clock.start();
    sizes.append(bytes);
    byteCount += bytes;
    return sizes.size() - 1;
}

int Batch::takeNext()
{
    runningFractions.insert(next, 0);
    return next++;
}

void Batch::setProgress(int index, qint64 done, qint64 total)
{
    // Bounded, so that 120 of 100 counts as 1; a total of 0 counts as no progress rather than a
    // division by zero.
    runningFractions.insert(index, total > 0 ? double(qBound<qint64>(0, done, total)) / double(total) : 0);
}

void Batch::fileEnded(int index, Ending ending)
{
    runningFractions.remove(index);
    // ended() leaves such a folder out, so the texts take withdrawn off the size as well: nine
    // places with one empty folder read "of 8 files".
    if (ending == Ending::NoRecordings) {
        ++withdrawn;
        return;
    }
    const qint64 bytes = sizes.at(index);
    bytesEnded += bytes;
    switch (ending) {
    case Ending::Converted:
        ++convertedCount;
        convertedBytes += bytes;
        break;
    case Ending::LostSweeps:
    case Ending::Failed:
    case Ending::Refused:
        ++failedCount;
        failed.append(index);
        break;
    case Ending::Skipped:
        ++skippedCount;
        break;
    case Ending::Cancelled:
        ++cancelledCount;
        break;
    case Ending::NoRecordings:
        break;
    }
}

int Batch::cancelQueued()
{
    // Moving next to the end leaves queued() at 0. With nothing queued, the place returned equals
    // size().
    const int first = next;
    for (; next < sizes.size(); ++next) {
        ++cancelledCount;
        bytesEnded += sizes.at(next);
    }
    return first;
}

QVector<int> Batch::failedFiles() const
{
    // Files running side by side fail in any order, so a copy is sorted by place.
    QVector<int> sorted = failed;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

qint64 Batch::bytesDone() const
{
    // With 100 MB ended and a 40 MB file half done, this gives 120 MB.
    double done = double(bytesEnded);
    for (auto running = runningFractions.cbegin(); running != runningFractions.cend(); ++running)
        done += running.value() * double(sizes.at(running.key()));
    return qint64(done);
}

// At the pace so far.
QString Batch::timeLeft() const
{
    const qint64 done = bytesDone();
    // Without any bytes done there is no pace to divide by, so the text is left out.
    if (done <= 0)
        return QString();
    // With 100 of 400 MB done in 10 s, 300 / 100 * 10 gives 30 s, shown as "0:30".
    const double secondsLeft = double(byteCount - done) / double(done) * double(elapsed()) / 1000;
    return ", " + duration(qint64(secondsLeft)) + " left";
}

QString Batch::progressText() const
{
    return QString("%1 of %2 files, %3 of %4 MB")
                   .arg(ended())
                   .arg(size() - withdrawn)
                   .arg(double(bytesDone()) / 1e6, 0, 'f', 1)
                   .arg(double(byteCount) / 1e6, 0, 'f', 1)
            + timeLeft();
}

QString Batch::rateText() const
{
    QString text = QString("%1 of %2 files").arg(ended()).arg(size() - withdrawn);
    if (failedCount > 0)
        text += QString(", %1 failed").arg(failedCount);
    const qint64 ms = elapsed();
    // Bytes / 1000 / ms equals MB/s: 6,000,000 bytes in 2000 ms give 3.0.
    const double megabytesPerSecond = ms > 0 ? double(bytesDone()) / 1e3 / double(ms) : 0;
    return text + QString(", %1 MB/s").arg(megabytesPerSecond, 0, 'f', 1) + timeLeft();
}

QString Batch::summaryLine() const
{
    const char *const done = work == Work::Conversion ? "converted" : work == Work::Inspection ? "read" : "drawn";
    QString text = QString("Summary: %1 %2, %3 failed").arg(convertedCount).arg(done).arg(failedCount);
    if (skippedCount > 0)
        text += QString(", %1 skipped").arg(skippedCount);
    if (cancelledCount > 0)
        text += QString(", %1 cancelled").arg(cancelledCount);
    const qint64 ms = elapsed();
    const QString time = ms < 60000 ? QString::number(ms / 1000.0, 'f', 1) + " s" : duration(ms / 1000);
    return text + "; " + QString::number(double(convertedBytes) / 1e6, 'f', 1) + " MB in " + time;
}

QString Batch::cancelledLine(const QString &name)
{
    return "Cancelled: " + name;
}

QStringList Batch::listLines(const QString &label, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    if (names.size() <= namesOnOneLine)
        return {label + ": " + names.join(", ")};
    QStringList lines{label + ":"};
    for (const QString &name : names)
        lines.append("  " + name);
    return lines;
}

QString Batch::duration(qint64 seconds)
{
    const QString minutesAndSeconds = QString("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    // 3662 seconds give "1:02" above, padded here to "01:02" behind the hour: "1:01:02".
    return QString("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}
