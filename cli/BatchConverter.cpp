#include "cli/BatchConverter.h"

#include "conversion/LogText.h"
#include "platform/ProcessLimits.h"
#include "platform/StandardStreams.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {
const int terminationPollInterval = 100;
const int exitInterrupted = 130;

BatchReport::Summary summaryFor(const BatchOptions &options, bool terminal)
{
    if (options.summary && options.json)
        return BatchReport::Summary::Json;
    return options.summary || terminal ? BatchReport::Summary::Text : BatchReport::Summary::None;
}
}

BatchConverter::BatchConverter(const BatchOptions &options, const QVector<BatchFile> &files,
                               const QString &program, QObject *parent)
    : QObject(parent), options(options), program(program), files(files),
      batch(options.info ? Batch::Work::Inspection : options.plot ? Batch::Work::Drawing : Batch::Work::Conversion),
      batchReport(options.json, options.quiet, options.verbose, StandardStreams::isTerminal(stderr),
                  summaryFor(options, StandardStreams::isTerminal(stderr)))
{
    terminationPoll.setInterval(terminationPollInterval);
    connect(&terminationPoll, &QTimer::timeout, this, &BatchConverter::checkTermination);
}

void BatchConverter::drawPictures(int traceWidth, const PictureWriter &writer)
{
    pictureWidth = traceWidth;
    pictureWriter = writer;
}

void BatchConverter::start()
{
    // The rate and the time left count only what is converted.
    for (const BatchFile &file : qAsConst(files))
        batch.add(file.problem == BatchFile::Problem::None && file.skipLine(options.skip).isEmpty() ? file.size : 0);
    terminationPoll.start();

    const int workerCount = qMin(options.jobs, files.size());
    for (int i = 0; i < workerCount; ++i) {
        auto *worker = new WorkerClient(program, this);
        worker->setConfined(options.confined);
        connect(worker, &WorkerClient::logged, this, [this, worker](LogEntry entry) {
            Running &file = running[worker];
            entry.text = LogText::withNativePath(entry.text, file.output);
            file.log.append(entry);
        });
        connect(worker, &WorkerClient::progress, this, [this, worker](qint64 done, qint64 total) {
            batch.setProgress(running.value(worker).file, done, total);
            reportProgress();
        });
        connect(worker, &WorkerClient::finished, this,
                [this, worker](const ConversionResult &conversion) { fileFinished(worker, conversion); });
        workers.append(worker);
    }
    for (WorkerClient *worker : qAsConst(workers))
        startNext(worker);
    finishWhenIdle();
}

void BatchConverter::startNext(WorkerClient *worker)
{
    while (!interrupted && batch.queued() > 0) {
        const int index = batch.takeNext();
        const BatchFile &file = files.at(index);
        if (endsBeforeConversion(index))
            continue;
        Running &entry = running[worker];
        entry = Running();
        entry.file = index;
        entry.clock.start();
        if (options.info) {
            worker->inspect({file.input(), QString(), file.name(), options.digital, options.check});
            return;
        }
        const QString output = file.output();
        entry.output = output;
        QDir().mkpath(QFileInfo(output).path());
        if (pictureWriter) {
            PreviewRequest request;
            request.input = file.input();
            request.displayName = file.name();
            request.digital = options.digital;
            request.firstSweep = options.firstPlotSweep;
            request.sweeps = options.plotSweeps;
            request.width = pictureWidth;
            worker->preview(request);
            return;
        }
        worker->convert({file.input(), output, file.name(), options.digital});
        return;
    }
}

// A file that cannot be converted, or need not be, ends without a worker.
bool BatchConverter::endsBeforeConversion(int index)
{
    const BatchFile &file = files.at(index);
    FileResult result;
    result.input = QDir::toNativeSeparators(file.input());
    result.output = QDir::toNativeSeparators(file.output());
    // What --info says of a file it could not read.
    result.info = options.info;
    const QString skipLine = file.skipLine(options.skip);
    if (file.problem != BatchFile::Problem::None) {
        result.log.append({LogEntry::Severity::Error, file.problemLine()});
    } else if (!skipLine.isEmpty()) {
        result.log.append({LogEntry::Severity::Info, skipLine});
        result.skipped = true;
    } else {
        return false;
    }
    report(index, result);
    return true;
}

void BatchConverter::fileFinished(WorkerClient *worker, const ConversionResult &conversion)
{
    const Running entry = running.take(worker);
    const BatchFile &file = files.at(entry.file);
    FileResult result;
    result.input = QDir::toNativeSeparators(file.input());
    result.output = QDir::toNativeSeparators(file.output());
    result.log = entry.log;
    if (conversion.outcome == ConversionOutcome::Cancelled)
        result.log.append({LogEntry::Severity::Info, Batch::cancelledLine(file.name())});
    result.conversion = conversion;
    // Checked, a sweep that cannot be read fails the file as it would fail
    // its conversion.
    if (options.info && options.check) {
        for (const RecordingFacts::Sweep &sweep : conversion.facts.sweeps)
            result.conversion.sweepsFailed += sweep.readable ? 0 : 1;
    }
    result.seconds = entry.clock.elapsed() / 1000.0;
    result.info = options.info;
    if (pictureWriter && conversion.outcome == ConversionOutcome::Converted)
        drawPicture(file, result);
    startNext(worker);
    report(entry.file, result);
    finishWhenIdle();
}

// What a conversion would report of the recording, with the picture in
// place of its document.
void BatchConverter::drawPicture(const BatchFile &file, FileResult &result)
{
    const PreviewEnvelope &envelope = result.conversion.preview;
    ConversionResult drawn;
    drawn.outcome = ConversionOutcome::Failed;
    const QString title = QString("%1: %2 sweep(s), %3 Hz").arg(file.name()).arg(envelope.sweepCount)
                                  .arg(envelope.sampleRate);
    QString problem;
    if (!pictureWriter(envelope, title, file.output(), problem)) {
        result.log.append({LogEntry::Severity::Error,
                           "Error: could not write the picture " + result.output + ": " + problem});
        result.conversion = drawn;
        return;
    }
    drawn.outcome = ConversionOutcome::Converted;
    drawn.sampleRate = envelope.sampleRate;
    for (const PreviewEnvelope::Channel &channel : envelope.channels) {
        if (channel.digital) {
            drawn.digitalLines.append(channel.name);
        } else {
            drawn.channelNames.append(channel.name);
            ++drawn.channels;
        }
    }
    for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps)
        ++(sweep.readable ? drawn.sweeps : drawn.sweepsFailed);
    result.conversion = drawn;
    result.log.append({LogEntry::Severity::Info, "Wrote picture " + result.output});
}

void BatchConverter::report(int index, const FileResult &result)
{
    if (result.skipped)
        batch.fileEnded(index, Batch::Ending::Skipped);
    else
        batch.fileEnded(index, result.conversion);
    batchReport.fileEnded(result);
    reportProgress();
}

void BatchConverter::reportProgress()
{
    batchReport.progress(batch);
}

void BatchConverter::checkTermination()
{
    if (interrupted || !ProcessLimits::terminationRequested())
        return;
    interrupted = true;
    for (WorkerClient *worker : qAsConst(workers))
        worker->cancel();
    finishWhenIdle();
}

void BatchConverter::finishWhenIdle()
{
    if (ended || !running.isEmpty() || (!interrupted && batch.queued() > 0))
        return;
    ended = true;
    terminationPoll.stop();
    for (WorkerClient *worker : qAsConst(workers))
        worker->stop();
    QStringList notStarted;
    for (int i = batch.cancelQueued(); i < files.size(); ++i)
        notStarted.append(files.at(i).name());
    batchReport.notStarted(notStarted);
    QByteArrayList failedPaths;
    for (int index : batch.failedFiles())
        failedPaths.append(files.at(index).shownPath());
    batchReport.finish(batch, failedPaths);
    emit done(interrupted ? exitInterrupted : batch.anyFailed() ? 1 : 0);
}
