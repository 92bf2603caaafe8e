#include "cli/BatchConverter.h"
#include "batch/BatchFiles.h"
#include "cli/CommandLine.h"
#include "batch/OutputFolder.h"
#include "cli/PlotLibrary.h"
#include "worker/WorkerHost.h"
#include "platform/ProcessLimits.h"
#include "platform/Sandbox.h"
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {
const int exitFailed = 1;
const int exitUsage = 2;

int usageError(const QString &text)
{
    StandardStreams::write(stderr, "stelvar-convert: " + text.toUtf8() + "\nTry 'stelvar-convert --help'.\n");
    return exitUsage;
}

// The files this run converts: every argument's and list entry's, then this
// run's part of them. Returns the usage error that refuses the list, or nothing.
QString collectFiles(const BatchOptions &options, QVector<BatchFile> &files)
{
    BatchFiles batchFiles(options.outputDir, options.plot, options.document.format);
    for (const QString &path : options.paths)
        batchFiles.add(path);
    if (!options.filesFrom.isEmpty()) {
        const QString error = batchFiles.addList(options.filesFrom, options.nulSeparated);
        if (!error.isEmpty())
            return error;
    }
    files = BatchFiles::shard(batchFiles.takeFiles(), options.shardIndex, options.shardCount);
    return QString();
}

// A dry run: the paths a conversion would open, ready for --files-from. A
// file that would fail at once says why on standard error.
int listFiles(const QVector<BatchFile> &files, const BatchOptions &options)
{
    const char end = options.nulSeparated ? '\0' : '\n';
    int exitCode = 0;
    for (const BatchFile &file : files) {
        if (file.problem != BatchFile::Problem::None) {
            StandardStreams::write(stderr, file.problemLine().toUtf8() + '\n');
            // A folder without recordings holds nothing that failed.
            if (file.problem != BatchFile::Problem::NoRecordings)
                exitCode = exitFailed;
        } else if (file.skipLine(options.skip).isEmpty()) {
            StandardStreams::write(stdout, file.shownPath() + end);
        }
    }
    return exitCode;
}

}

namespace {
void nameApplication()
{
    QCoreApplication::setApplicationName("stelvar-convert");
    QCoreApplication::setApplicationVersion(STELVAR_VERSION);
}

bool isWorker(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--worker") == 0)
            return true;
    }
    return false;
}
}

int main(int argc, char *argv[])
{
    // Before any library opens one: what the caller left open is not the
    // worker's to pass on.
    if (isWorker(argc, argv))
        Sandbox::closeDescriptorsFrom(3);
    Sandbox::protectMemory();
    // File lists, JSON and the workers' messages: the same bytes on every system.
    StandardStreams::passBytesUnchanged();
    std::unique_ptr<QCoreApplication> app(new QCoreApplication(argc, argv));
    nameApplication();

    CommandLine commandLine;
    const CommandLine::Mode mode = commandLine.parse(QCoreApplication::arguments());
    if (mode == CommandLine::Mode::Worker) {
        WorkerHost host;
        host.setConfined(commandLine.options().confined);
        return host.run();
    }
    if (mode == CommandLine::Mode::Help || mode == CommandLine::Mode::Version) {
        StandardStreams::write(stdout, commandLine.text().toUtf8());
        return 0;
    }
    if (mode == CommandLine::Mode::UsageError)
        return usageError(commandLine.errorText());
    const BatchOptions options = commandLine.options();
    QVector<BatchFile> files;
    const QString listError = collectFiles(options, files);
    if (!listError.isEmpty())
        return usageError(listError);
    if (mode == CommandLine::Mode::List)
        return listFiles(files, options);
    // Nothing is written with --info.
    if (!options.outputDir.isEmpty() && !options.info) {
        const QString problem = OutputFolder::prepare(options.outputDir);
        if (!problem.isEmpty()) {
            StandardStreams::write(stderr, problem.toUtf8() + '\n');
            return exitFailed;
        }
    }

    PlotLibrary plotLibrary;
    if (options.plot) {
        const QString problem = plotLibrary.load(QCoreApplication::applicationDirPath());
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
            return exitFailed;
        }
        // Text is drawn only in an application of the module's kind.
        app.reset();
        app.reset(plotLibrary.createApplication(argc, argv));
        nameApplication();
    }

    ProcessLimits::catchTerminationRequests();
    BatchConverter batch(options, files);
    if (options.plot)
        batch.drawPictures(plotLibrary.traceWidth(options.plotSize),
                           [&plotLibrary, &options](const PreviewEnvelope &envelope, const QString &title,
                                                    const QString &path, QString &problem) {
                               return plotLibrary.writePicture(envelope, title, options.plotSize, path, problem);
                           });
    QObject::connect(&batch, &BatchConverter::done, app.get(), &QCoreApplication::exit, Qt::QueuedConnection);
    QTimer::singleShot(0, &batch, &BatchConverter::start);
    return app->exec();
}
