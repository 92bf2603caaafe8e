/*
 * Words the closing line of a batch from its counts and elapsed time, with line() calling
 * duration() once a run lasts a minute.
 */
#include "conversion/BatchSummary.h"

namespace {
QString megabytes(double bytes)
{
    // Decimal megabytes: 412500000 bytes give "412.5 MB".
    return QString::number(bytes / 1e6, 'f', 1) + " MB";
}
}

QString BatchSummary::line(const BatchCounts &counts, qint64 elapsedMs)
{
    QString text = QString("Summary: %1 converted, %2 failed").arg(counts.converted).arg(counts.failed);
    if (counts.skipped > 0)
        text += QString(", %1 skipped").arg(counts.skipped);
    if (counts.cancelled > 0)
        text += QString(", %1 cancelled").arg(counts.cancelled);
    // Under a minute the time keeps a tenth of a second, so 4250 ms does not shrink to "0:04".
    const QString time = elapsedMs < 60000 ? QString::number(elapsedMs / 1000.0, 'f', 1) + " s"
                                           : duration(elapsedMs / 1000);
    return text + "; " + megabytes(double(counts.bytesConverted)) + " in " + time;
}

QString BatchSummary::duration(qint64 seconds)
{
    // For 3661 seconds this is "1:01"; the hour branch pads it to "01:01" and returns "1:01:01".
    const QString minutesAndSeconds = QString("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QString("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}
