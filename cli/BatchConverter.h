#ifndef BATCHCONVERTER_H
#define BATCHCONVERTER_H

#include "cli/BatchFiles.h"
#include "cli/BatchReport.h"
#include "cli/CommandLine.h"
#include "worker/WorkerClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

// Converts the files of a batch with as many workers as jobs were asked for;
// a file that fails, even by killing its worker, fails alone. An interrupt or
// termination request cancels the running files and ends the batch.
class BatchConverter : public QObject
{
    Q_OBJECT

public:
    BatchConverter(const BatchOptions &options, const QVector<BatchFile> &files,
                   const QString &program = WorkerClient::defaultProgram(), QObject *parent = nullptr);

    void start();

signals:
    // 0 when every file converted or was skipped, 1 when any failed, 130 when interrupted.
    void done(int exitCode);

private:
    struct Running
    {
        int file = -1;
        QVector<LogEntry> log;
        QElapsedTimer clock;
        double fraction = 0;
    };

    void startNext(WorkerClient *worker);
    bool endsBeforeConversion(int index);
    void fileFinished(WorkerClient *worker, const ConversionResult &conversion);
    void report(int index, const FileResult &result, qint64 bytesConverted);
    void reportProgress();
    void checkTermination();
    void finishWhenIdle();

    BatchOptions options;
    QString program;
    QVector<BatchFile> files;
    int nextFile = 0;
    BatchCounts counts;
    // Indexes rather than paths, so that a batch of millions that fail costs little more.
    QVector<int> failedFiles;
    // The inputs of the files that ended in a worker, whatever the outcome.
    qint64 bytesEnded = 0;
    qint64 bytesToConvert = 0;
    QVector<WorkerClient *> workers;
    QHash<WorkerClient *, Running> running;
    BatchReport batchReport;
    QElapsedTimer clock;
    QTimer terminationPoll;
    bool interrupted = false;
    bool ended = false;
};

#endif
