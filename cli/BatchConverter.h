#ifndef BATCHCONVERTER_H
#define BATCHCONVERTER_H

#include "cli/BatchFiles.h"
#include "cli/BatchReport.h"
#include "cli/CommandLine.h"
#include "conversion/Batch.h"
#include "worker/WorkerClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

// Converts the files of a batch with as many workers as jobs were asked for;
// a file that fails, even by killing its worker, fails alone. An interrupt or
// termination request cancels the running files and ends the batch.
class BatchConverter : public QObject
{
    Q_OBJECT

public:
    BatchConverter(const BatchOptions &options, const QVector<BatchFile> &files,
                   const QString &program = WorkerClient::defaultProgram(), QObject *parent = nullptr);

    // Draws each recording into its picture (output()) instead of
    // converting it: the preview of all its sweeps in traceWidth columns.
    using PictureWriter = std::function<bool(const PreviewEnvelope &envelope, const QString &title,
                                             const QString &path, QString &problem)>;
    void drawPictures(int traceWidth, const PictureWriter &writer);

    void start();

signals:
    // 0 when every file converted or was skipped, 1 when any failed, 130 when interrupted.
    void done(int exitCode);

private:
    struct Running
    {
        int file = -1;
        // The document, as the worker's lines name it.
        QString output;
        QVector<LogEntry> log;
        QElapsedTimer clock;
    };

    void startNext(WorkerClient *worker);
    bool endsBeforeConversion(int index);
    void fileFinished(WorkerClient *worker, const ConversionResult &conversion);
    void drawPicture(const BatchFile &file, FileResult &result);
    void report(int index, const FileResult &result);
    void reportProgress();
    void checkTermination();
    void finishWhenIdle();

    BatchOptions options;
    int pictureWidth = 0;
    PictureWriter pictureWriter;
    QString program;
    QVector<BatchFile> files;
    // Its places are those of the files.
    Batch batch;
    QVector<WorkerClient *> workers;
    QHash<WorkerClient *, Running> running;
    BatchReport batchReport;
    QTimer terminationPoll;
    bool interrupted = false;
    bool ended = false;
};

#endif
