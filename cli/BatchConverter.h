#ifndef BATCHCONVERTER_H
#define BATCHCONVERTER_H

#include "batch/BatchRunner.h"
#include "cli/BatchReport.h"
#include "cli/CommandLine.h"
#include "worker/WorkerClient.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <map>

// The tool's view of a batch: prints each file's lines or JSON object whole
// when the file ends, the progress and the summary, and gives the exit
// code. An interrupt or termination request cancels the batch.
class BatchConverter : public QObject
{
    Q_OBJECT

public:
    BatchConverter(const BatchOptions &options, const QVector<BatchFile> &files,
                   const QString &program = WorkerClient::defaultProgram(), QObject *parent = nullptr);

    // Draws each recording into its picture (output()) instead of
    // converting it: the preview of all its sweeps in traceWidth columns.
    void drawPictures(int traceWidth, const BatchRunner::PictureWriter &writer);

    void start();

signals:
    // 0 when every file converted or was skipped, 1 when any failed, 130 when interrupted.
    void done(int exitCode);

private:
    void fileEnded(int index, const FileOutcome &outcome);
    void finished();
    void checkTermination();

    BatchOptions options;
    QString program;
    QVector<BatchFile> files;
    BatchRunner::Settings settings;
    BatchRunner *runner = nullptr;
    // The lines of the running files, printed whole when each ends.
    std::map<int, HeldLog> lines;
    BatchReport batchReport;
    // The first file an interrupt left unstarted.
    int notStartedFrom = -1;
    QTimer terminationPoll;
    bool interrupted = false;
};

#endif
