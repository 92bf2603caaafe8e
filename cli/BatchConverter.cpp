#include "cli/BatchConverter.h"

#include "platform/ProcessLimits.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
      batchReport(options.json, options.quiet, options.verbose, ProcessLimits::standardErrorIsTerminal(),
                  summaryFor(options, ProcessLimits::standardErrorIsTerminal()))
{
    terminationPoll.setInterval(terminationPollInterval);
    connect(&terminationPoll, &QTimer::timeout, this, &BatchConverter::checkTermination);
}

void BatchConverter::start()
{
    // The rate and the time left count only what is converted.
    for (const BatchFile &file : qAsConst(files)) {
        if (file.problem == BatchFile::Problem::None && file.skipLine(options.skip).isEmpty())
            bytesToConvert += file.size;
    }
    clock.start();
    terminationPoll.start();

    const int workerCount = qMin(options.jobs, files.size());
    for (int i = 0; i < workerCount; ++i) {
        auto *worker = new WorkerClient(program, this);
        connect(worker, &WorkerClient::logged, this,
                [this, worker](const LogEntry &entry) { running[worker].log.append(entry); });
        connect(worker, &WorkerClient::progress, this, [this, worker](qint64 done, qint64 total) {
            running[worker].fraction = total > 0 ? double(done) / double(total) : 0;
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
    while (!interrupted && nextFile < files.size()) {
        const int index = nextFile++;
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
        QDir().mkpath(QFileInfo(output).path());
        worker->convert({file.input(), output, file.name(), options.digital});
        return;
    }
}

// A file that cannot be converted, or need not be, ends without a worker.
bool BatchConverter::endsBeforeConversion(int index)
{
    const BatchFile &file = files.at(index);
    FileResult result;
    result.input = file.input();
    result.output = file.output();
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
    report(index, result, 0);
    return true;
}

void BatchConverter::fileFinished(WorkerClient *worker, const ConversionResult &conversion)
{
    const Running entry = running.take(worker);
    const BatchFile &file = files.at(entry.file);
    FileResult result;
    result.input = file.input();
    result.output = file.output();
    result.log = entry.log;
    if (conversion.outcome == ConversionOutcome::Cancelled)
        result.log.append({LogEntry::Severity::Info, "Cancelled: " + file.name()});
    result.conversion = conversion;
    // Checked, a sweep that cannot be read fails the file as it would fail
    // its conversion.
    if (options.info && options.check) {
        for (const RecordingFacts::Sweep &sweep : conversion.facts.sweeps)
            result.conversion.sweepsFailed += sweep.readable ? 0 : 1;
    }
    result.seconds = entry.clock.elapsed() / 1000.0;
    result.info = options.info;
    startNext(worker);
    report(entry.file, result, file.size);
    finishWhenIdle();
}

void BatchConverter::report(int index, const FileResult &result, qint64 bytesConverted)
{
    if (result.skipped) {
        ++counts.skipped;
    } else if (result.conversion.outcome == ConversionOutcome::Cancelled) {
        ++counts.cancelled;
    } else if (BatchReport::complete(result)) {
        ++counts.converted;
        counts.bytesConverted += bytesConverted;
    } else {
        // Failed, or converted without some of its sweeps.
        ++counts.failed;
        failedFiles.append(index);
    }
    bytesEnded += bytesConverted;
    batchReport.fileEnded(result);
    reportProgress();
}

void BatchConverter::reportProgress()
{
    double bytesDone = double(bytesEnded);
    for (const Running &entry : qAsConst(running))
        bytesDone += entry.fraction * double(files.at(entry.file).size);
    batchReport.progress(counts, files.size(), qint64(bytesDone), bytesToConvert, clock.elapsed());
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
    if (ended || !running.isEmpty() || (!interrupted && nextFile < files.size()))
        return;
    ended = true;
    terminationPoll.stop();
    for (WorkerClient *worker : qAsConst(workers))
        worker->stop();
    QStringList notStarted;
    for (int i = nextFile; i < files.size(); ++i)
        notStarted.append(files.at(i).name());
    counts.cancelled += notStarted.size();
    batchReport.notStarted(notStarted);
        // Named in the order given, whichever ended first.
    std::sort(failedFiles.begin(), failedFiles.end());
    QByteArrayList failedPaths;
    for (int index : qAsConst(failedFiles))
        failedPaths.append(files.at(index).path);
    batchReport.finish(counts, failedPaths, clock.elapsed());
    emit done(interrupted ? exitInterrupted : counts.failed > 0 ? 1 : 0);
}
