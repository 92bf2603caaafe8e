/*
 * Joins a BatchRunner, which works through the files, to a BatchReport, which prints what came of
 * them. The constructor turns the options into runner settings, and start() creates the runner and
 * hands it the files. From then on the runner's signals drive the object: log entries gather under
 * their file's index until that file ends, and finished() prints the totals and emits the exit
 * code. The timer polls for termination requests and, by being active, also marks a batch that has
 * not finished.
 */
#include "cli/BatchConverter.h"

#include "platform/ProcessLimits.h"
#include "platform/StandardStreams.h"

#include <QDir>

namespace {
const int terminationPollInterval = 100;
const int exitInterrupted = 130;

BatchReport::Summary summaryFor(const BatchOptions &options, bool terminal)
{
    // JSON output without the summary option falls through to the next line, so on a terminal it
    // still gets the text summary.
    if (options.summary && options.json)
        return BatchReport::Summary::Json;
    return options.summary || terminal ? BatchReport::Summary::Text : BatchReport::Summary::None;
}

BatchRunner::Settings settingsFor(const BatchOptions &options)
{
    BatchRunner::Settings settings;
    // Inspection wins when both info and plot are set.
    settings.work = options.info ? BatchRunner::Work::Inspection
                                 : options.plot ? BatchRunner::Work::Drawing : BatchRunner::Work::Conversion;
    settings.digital = options.digital;
    settings.check = options.check;
    settings.document = options.document;
    settings.skip = options.skip;
    settings.jobs = options.jobs;
    settings.confined = options.confined;
    settings.firstPictureSweep = options.firstPlotSweep;
    settings.pictureSweeps = options.plotSweeps;
    return settings;
}
}

BatchConverter::BatchConverter(const BatchOptions &options, const QVector<BatchFile> &files,
                               const QString &program, QObject *parent)
    : QObject(parent), options(options), program(program), files(files), settings(settingsFor(options)),
      batchReport(options.json, options.quiet, options.verbose, StandardStreams::isTerminal(stderr),
                  summaryFor(options, StandardStreams::isTerminal(stderr)))
{
    // More workers than files would start for nothing.
    settings.jobs = qMax(1, qMin(options.jobs, files.size()));
    terminationPoll.setInterval(terminationPollInterval);
    connect(&terminationPoll, &QTimer::timeout, this, &BatchConverter::checkTermination);
}

// Takes effect only before start(), which passes the settings to the runner.
void BatchConverter::drawPictures(int traceWidth, const BatchRunner::PictureWriter &writer)
{
    settings.pictureWidth = traceWidth;
    settings.pictureWriter = writer;
}

void BatchConverter::start()
{
    runner = new BatchRunner(program, settings, this);
    connect(runner, &BatchRunner::logged, this,
            [this](int index, const LogEntry &entry) { lines[index].append(entry); });
    connect(runner, &BatchRunner::progress, this, [this] { batchReport.progress(runner->counts()); });
    connect(runner, &BatchRunner::fileEnded, this, &BatchConverter::fileEnded);
    connect(runner, &BatchRunner::notStarted, this, [this](int first) { notStartedFrom = first; });
    connect(runner, &BatchRunner::finished, this, &BatchConverter::finished);
    // Must run before add(): finished() returns at once while the timer is inactive, and a batch
    // with nothing left to run is finished right below.
    terminationPoll.start();
    runner->add(std::exchange(files, {}));
    if (!runner->isRunning())
        finished();
}

void BatchConverter::fileEnded(int index, const FileOutcome &outcome)
{
    const BatchFile &file = runner->file(index);
    FileResult result;
    result.input = QDir::toNativeSeparators(file.input());
    result.output = QDir::toNativeSeparators(file.output());
    const auto held = lines.find(index);
    if (held != lines.end()) {
        result.log = held->second;
        lines.erase(held);
    }
    result.outcome = outcome;
    result.info = options.info;
    batchReport.fileEnded(result);
    batchReport.progress(runner->counts());
}

void BatchConverter::finished()
{
    // Both the runner's signal and start() can lead here, so the stopped timer keeps the summary
    // and done() from happening twice.
    if (!terminationPoll.isActive())
        return;
    terminationPoll.stop();
    runner->stop();
    const Batch &batch = runner->counts();
    QStringList notStarted;
    QByteArrayList failedPaths;
    // With 10 files and notStartedFrom at 7, this names files 7, 8 and 9; at -1 the loop does not
    // run.
    for (int index = qMax(0, notStartedFrom); notStartedFrom >= 0 && index < batch.size(); ++index)
        notStarted.append(runner->file(index).name());
    batchReport.notStarted(notStarted);
    for (int index : batch.failedFiles())
        failedPaths.append(runner->file(index).shownPath());
    batchReport.finish(batch, failedPaths);
    emit done(interrupted ? exitInterrupted : batch.anyFailed() ? 1 : 0);
}

void BatchConverter::checkTermination()
{
    if (interrupted || !ProcessLimits::terminationRequested())
        return;
    // Set before cancel(), so that a finish during that call already gives 130, which takes
    // precedence over failed files.
    interrupted = true;
    runner->cancel();
}
