#ifndef BATCHRUNNER_H
#define BATCHRUNNER_H

#include "batch/Batch.h"
#include "batch/BatchFiles.h"
#include "batch/FileOutcome.h"
#include "conversion/LogEntry.h"
#include "conversion/PreviewEnvelope.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QVector>

#include <functional>
#include <limits>

class WorkerClient;

// Runs a batch for either front end: queues its files over its workers
// (the window has one, the tool one per job), holds them while a question
// is open, cancels, and ends each file with one outcome and its lines. The
// front ends only show what it says.
class BatchRunner : public QObject
{
    Q_OBJECT

public:
    using Work = Batch::Work;
    // Writes a picture of a recording's sweeps; false with the problem.
    using PictureWriter = std::function<bool(const PreviewEnvelope &envelope, const QString &title,
                                             const QString &path, QString &problem)>;

    struct Settings
    {
        Work work = Work::Conversion;
        bool digital = false;
        // An inspection reads every sample, as a conversion would.
        bool check = false;
        // What a conversion writes: a Stelvar document or an NWB file.
        DocumentOptions document;
        SkipRule skip = SkipRule::None;
        int jobs = 1;
        bool confined = true;
        // Drawing: the columns of each picture's traces, its sweeps (from
        // the first, counted from 0), and what writes it.
        int pictureWidth = 0;
        int firstPictureSweep = 0;
        int pictureSweeps = std::numeric_limits<int>::max();
        PictureWriter pictureWriter;
    };

    BatchRunner(const QString &program, const Settings &settings, QObject *parent = nullptr);

    // Followed by the next file started.
    void setDigital(bool digital);
    void setDocumentOptions(const DocumentOptions &options);

    // Queues the files behind any running ones, or starts a new batch of
    // them when none runs. A later file with the document of an earlier one
    // of the batch fails, one given again is dropped.
    void add(QVector<BatchFile> files);
    // While held, no file starts; those running go on.
    void setHeld(bool held);
    // Cancels the running files; the queued ones end cancelled, unstarted.
    void cancel();
    // Cancels, and ends the workers and waits for them.
    void stop();

    bool isRunning() const;
    bool wasCancelled() const { return cancelled; }
    const Batch &counts() const { return batch; }
    const BatchFile &file(int index) const { return files.at(index); }
    // In the order they started.
    QVector<int> runningFiles() const;

signals:
    void fileStarted(int index);
    // Every line of a file, those its worker sends and those of the batch,
    // its paths in this system's form.
    void logged(int index, const LogEntry &entry);
    void progress(int index, qint64 done, qint64 total);
    void fileEnded(int index, const FileOutcome &outcome);
    // The files from first to the end were cancelled before they started;
    // after the lines of every running file.
    void notStarted(int first);
    // Nothing runs and nothing is queued.
    void finished();

private:
    struct Running
    {
        int file = -1;
        QElapsedTimer clock;
    };

    void startIdleWorkers();
    void startNext(WorkerClient *worker);
    bool endsBeforeStart(int index);
    void start(WorkerClient *worker, int index);
    void workerFinished(WorkerClient *worker, FileOutcome outcome);
    FileOutcome outcomeOf(WorkerClient *worker, ConversionOutcome result);
    void drawPicture(int index, const PreviewEnvelope &envelope, FileOutcome &outcome);
    void log(int index, LogEntry::Severity severity, const QString &text);
    void end(int index, const FileOutcome &outcome);
    void finishWhenIdle();

    Settings settings;
    QVector<WorkerClient *> workers;
    QHash<WorkerClient *, Running> running;
    QVector<BatchFile> files;
    Batch batch;
    bool held = false;
    bool cancelled = false;
    // The first file cancelled unstarted, told once the running ones end.
    int notStartedFrom = -1;
    bool ended = true;
};

#endif
