#ifndef BATCHTALLY_H
#define BATCHTALLY_H

#include "conversion/BatchSummary.h"
#include "conversion/ConversionOutcome.h"

#include <QElapsedTimer>
#include <QStringList>

// How the window's batch is going: files and bytes done of all, for the
// overall progress, and at the end the summary in the tool's words. A batch
// lasts from a drop on an idle window until its queue runs empty.
class BatchTally
{
public:
    // An idle window starts a new batch with its next file.
    void addFile(qint64 bytes);
    void fileStarted(qint64 bytes);
    // The running file got this far (in the worker's own units).
    void setFileProgress(qint64 done, qint64 total);
    void fileEnded(qint64 bytes, ConversionOutcome outcome, const QString &name);
    // Files of the list dropped before they started.
    void dropped(int count, qint64 bytes);

    // "2 of 9 files, 120.5 of 412.5 MB, 0:41 left"
    QString progressText() const;
    // The summary line, then the failed files if any; the batch is over.
    QStringList finish();

private:
    BatchCounts counts;
    int fileCount = 0;
    qint64 byteCount = 0;
    qint64 bytesEnded = 0;
    double fileFraction = 0;
    qint64 runningBytes = 0;
    QStringList failedNames;
    QElapsedTimer clock;
};

#endif
