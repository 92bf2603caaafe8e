/*
 * Runs the files of a batch through a fixed set of workers and reports how they end. Files are
 * appended by add, and startNext hands them out in order: those that need no worker end at once,
 * the others are entered in running and sent off as a request. A worker's result becomes a
 * FileOutcome, passes through workerFinished to end, and the worker then takes its next file from
 * the event loop. The index in files is also the place in Batch, so the two must grow together.
 * The paths that can leave the runner idle call finishWhenIdle, which closes the batch once.
 */
#include "batch/BatchRunner.h"

#include "conversion/LogText.h"
#include "worker/WorkerClient.h"

#include <QDir>
#include <QFileInfo>


BatchRunner::BatchRunner(const QString &program, const Settings &settings, QObject *parent)
    : QObject(parent), settings(settings), batch(settings.work)
{
    // At least one worker is made, even when jobs is 0 or negative, as a queue without workers
    // would never empty.
    for (int i = 0; i < qMax(1, settings.jobs); ++i) {
        auto *worker = new WorkerClient(program, this);
        worker->setConfined(settings.confined);
        connect(worker, &WorkerClient::logged, this, [this, worker](const LogEntry &entry) {
            // The worker's signals name no file; the entry in running tells which one they belong
            // to. The handlers must therefore look it up before workerFinished takes the entry
            // out.
            const int index = running.value(worker).file;
            const BatchFile &file = files.at(index);
            LogEntry shown = entry;
            shown.text = LogText::withNativePath(LogText::withNativePath(entry.text, file.output()), file.input());
            emit logged(index, shown);
        });
        connect(worker, &WorkerClient::progress, this, [this, worker](qint64 done, qint64 total) {
            const int index = running.value(worker).file;
            batch.setProgress(index, done, total);
            emit progress(index, done, total);
        });
        connect(worker, &WorkerClient::converted, this, [this, worker](const ConversionResult &result) {
            FileOutcome outcome = outcomeOf(worker, result.outcome);
            if (outcome.ending == FileOutcome::Ending::Converted) {
                outcome.document = result;
                // The result is kept, since the document was written, but a single lost sweep
                // makes the file count as failed.
                if (result.sweepsFailed > 0)
                    outcome.ending = FileOutcome::Ending::LostSweeps;
            }
            workerFinished(worker, outcome);
        });
        connect(worker, &WorkerClient::inspected, this, [this, worker](const InspectionResult &result) {
            FileOutcome outcome = outcomeOf(worker, result.outcome);
            if (outcome.ending == FileOutcome::Ending::Converted) {
                outcome.facts = result.facts;
                // Checked, a sweep that cannot be read fails the file as it
                // would fail its conversion.
                for (const RecordingFacts::Sweep &sweep : result.facts.sweeps) {
                    // The constructor's parameter hides the member of the same name and is not
                    // captured here, hence this->.
                    if (this->settings.check && !sweep.readable)
                        outcome.ending = FileOutcome::Ending::LostSweeps;
                }
            }
            workerFinished(worker, outcome);
        });
        connect(worker, &WorkerClient::previewed, this, [this, worker](const PreviewResult &result) {
            FileOutcome outcome = outcomeOf(worker, result.outcome);
            if (outcome.ending == FileOutcome::Ending::Converted)
                drawPicture(running.value(worker).file, result.envelope, outcome);
            workerFinished(worker, outcome);
        });
        workers.append(worker);
    }
}

void BatchRunner::setDigital(bool digital)
{
    // Read when a file is sent to its worker, so a change reaches the files started after it and
    // not those already running.
    settings.digital = digital;
}

void BatchRunner::setDocumentOptions(const DocumentOptions &options)
{
    settings.document = options;
}

void BatchRunner::add(QVector<BatchFile> added)
{
    if (added.isEmpty())
        return;
    // An idle runner begins a new batch with places from 0. While one is running the new files
    // join it, and the places already handed out stay valid.
    if (!isRunning()) {
        files.clear();
        batch = Batch(settings.work);
        cancelled = false;
        notStartedFrom = -1;
    }
    // Lets finishWhenIdle report again, also when files join a batch that is still running.
    ended = false;
    // Duplicates are dropped from this place on only, so the indexes held in running do not shift.
    // Sizes go to the batch after that, one for each file that is left.
    const int firstNew = files.size();
    files += added;
    if (firstNew > 0)
        BatchFiles::markSecondInputsOfDocuments(files, firstNew);
    // The rate and the time left count only what is converted.
    for (int i = firstNew; i < files.size(); ++i) {
        const BatchFile &file = files.at(i);
        batch.add(file.problem == BatchFile::Problem::None && file.skipLine(settings.skip).isEmpty() ? file.size : 0);
    }
    startIdleWorkers();
}

void BatchRunner::setHeld(bool hold)
{
    // Holding stops new starts only; files already with a worker go on. Queued files still count
    // as running, so finished waits for the release.
    held = hold;
    if (!held)
        startIdleWorkers();
}

void BatchRunner::cancel()
{
    if (!isRunning())
        return;
    // Set first, so that no worker takes another file while the rest is being cancelled.
    cancelled = true;
    const int first = batch.cancelQueued();
    // With nothing left in the queue, first equals the number of files and there is nothing to
    // report as not started.
    if (first < files.size())
        notStartedFrom = first;
    for (auto entry = running.cbegin(); entry != running.cend(); ++entry)
        entry.key()->cancel();
    // Needed when no worker was busy, for instance while held: no result would come to close the
    // batch. Otherwise the last running file does it.
    finishWhenIdle();
}

void BatchRunner::stop()
{
    cancel();
    for (WorkerClient *worker : qAsConst(workers))
        worker->stop();
}

bool BatchRunner::isRunning() const
{
    return !running.isEmpty() || (!cancelled && batch.queued() > 0);
}

QVector<int> BatchRunner::runningFiles() const
{
    QVector<int> indexes;
    for (const Running &entry : running)
        indexes.append(entry.file);
    // The entries are keyed by worker, so the places are put back into batch order.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void BatchRunner::startIdleWorkers()
{
    for (WorkerClient *worker : qAsConst(workers)) {
        if (!running.contains(worker))
            startNext(worker);
    }
    // Covers a batch whose files all ended without a worker, where no result will arrive.
    finishWhenIdle();
}

void BatchRunner::startNext(WorkerClient *worker)
{
    // Goes on until a file occupies the worker. With a missing file, a skipped one and a
    // convertible one queued, the first two end here and the third pass enters the worker in
    // running, which ends the loop. The flags are tested on each pass because slots of the signals
    // sent in between may change them.
    while (!held && !cancelled && !running.contains(worker) && batch.queued() > 0) {
        const int index = batch.takeNext();
        emit fileStarted(index);
        if (!endsBeforeStart(index))
            start(worker, index);
    }
}

// A file that cannot be converted, or need not be, ends without a worker.
bool BatchRunner::endsBeforeStart(int index)
{
    const BatchFile &file = files.at(index);
    FileOutcome outcome;
    if (file.problem == BatchFile::Problem::NoRecordings) {
        log(index, LogEntry::Severity::Info, file.problemLine());
        outcome.ending = FileOutcome::Ending::NoRecordings;
    } else if (file.problem != BatchFile::Problem::None) {
        log(index, LogEntry::Severity::Error, file.problemLine());
        outcome.ending = FileOutcome::Ending::Refused;
    } else {
        // Asked again at the file's turn, not remembered from add: a document may have appeared or
        // changed since, and the bytes counted then stay as they were.
        const QString skipLine = file.skipLine(settings.skip);
        if (skipLine.isEmpty())
            return false;
        log(index, LogEntry::Severity::Info, skipLine);
        outcome.ending = FileOutcome::Ending::Skipped;
    }
    end(index, outcome);
    return true;
}

void BatchRunner::start(WorkerClient *worker, int index)
{
    const BatchFile &file = files.at(index);
    // Entered before the request goes out, because the handlers find the file through this entry.
    Running &entry = running[worker];
    entry.file = index;
    entry.clock.start();
    // Leaves before the output folder is made: an inspection writes no document.
    if (settings.work == Work::Inspection) {
        worker->inspect({file.input(), QString(), file.name(), settings.digital, settings.check});
        return;
    }
    const QString output = file.output();
    // The output folder may not exist yet; mkpath also makes its missing parents.
    QDir().mkpath(QFileInfo(output).path());
    if (settings.work == Work::Drawing) {
        PreviewRequest request;
        request.input = file.input();
        request.displayName = file.name();
        request.digital = settings.digital;
        request.firstSweep = settings.firstPictureSweep;
        request.sweeps = settings.pictureSweeps;
        request.width = settings.pictureWidth;
        worker->preview(request);
        return;
    }
    ConversionRequest request(file.input(), output, file.name(), settings.digital);
    request.document = settings.document;
    worker->convert(request);
}

void BatchRunner::workerFinished(WorkerClient *worker, FileOutcome outcome)
{
    // Taken out before the file is reported as ended, so that runningFiles no longer lists it and
    // isRunning depends on what remains.
    const Running entry = running.take(worker);
    outcome.seconds = entry.clock.elapsed() / 1000.0;
    end(entry.file, outcome);
    finishWhenIdle();
    // From the event loop, once the worker has finished delivering this file.
    QMetaObject::invokeMethod(
            this, [this, worker] {
                // By now an add or a released hold may have given this worker a file; startNext
                // then does nothing.
                startNext(worker);
                // startNext may have ended the last queued files without a worker, so the check is
                // repeated.
                finishWhenIdle();
            },
            Qt::QueuedConnection);
}

// The ending a worker's outcome gives before what it holds is looked at.
FileOutcome BatchRunner::outcomeOf(WorkerClient *worker, ConversionOutcome result)
{
    FileOutcome outcome;
    switch (result) {
    case ConversionOutcome::Cancelled: {
        const int index = running.value(worker).file;
        log(index, LogEntry::Severity::Info, Batch::cancelledLine(files.at(index).name()));
        outcome.ending = FileOutcome::Ending::Cancelled;
        break;
    }
    case ConversionOutcome::Failed:
        outcome.ending = FileOutcome::Ending::Failed;
        break;
    case ConversionOutcome::Converted:
        outcome.ending = FileOutcome::Ending::Converted;
        break;
    }
    return outcome;
}

void BatchRunner::drawPicture(int index, const PreviewEnvelope &envelope, FileOutcome &outcome)
{
    const BatchFile &file = files.at(index);
    const QString path = QDir::toNativeSeparators(file.output());
    const QString title = QString("%1: %2 sweep(s), %3 Hz").arg(file.name()).arg(envelope.sweepCount)
                                  .arg(envelope.sampleRate);
    QString problem;
    // Only a failed write leaves here; the picture's facts below are filled in once the file is
    // there.
    if (!settings.pictureWriter(envelope, title, file.output(), problem)) {
        log(index, LogEntry::Severity::Error, "Error: could not write the picture " + path + ": " + problem);
        outcome.ending = FileOutcome::Ending::Failed;
        return;
    }
    PictureResult &picture = outcome.picture;
    picture.sampleRate = envelope.sampleRate;
    for (const PreviewEnvelope::Channel &channel : envelope.channels)
        (channel.digital ? picture.digitalLines : picture.channelNames).append(channel.name);
    // The condition picks the counter: ten sweeps with one unreadable give 9 and 1, and the file
    // ends as LostSweeps although its picture was written.
    for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps)
        ++(sweep.readable ? picture.sweeps : picture.sweepsFailed);
    if (picture.sweepsFailed > 0)
        outcome.ending = FileOutcome::Ending::LostSweeps;
    log(index, LogEntry::Severity::Info, "Wrote picture " + path);
}

// Names in the batch's own lines are shown as text, as in the workers'.
void BatchRunner::log(int index, LogEntry::Severity severity, const QString &text)
{
    emit logged(index, {severity, LogText::escaped(text)});
}

void BatchRunner::end(int index, const FileOutcome &outcome)
{
    // Counted before the signal goes out, so that totals read in answer to it include this file.
    batch.fileEnded(index, outcome.ending);
    emit fileEnded(index, outcome);
}

void BatchRunner::finishWhenIdle()
{
    if (ended || isRunning())
        return;
    // Set before the signals, so that a slot that leads back here cannot report the same end
    // twice.
    ended = true;
    // The place is reset to -1 as it is read, so it is reported once, and before finished.
    if (notStartedFrom >= 0)
        emit notStarted(std::exchange(notStartedFrom, -1));
    emit finished();
}
