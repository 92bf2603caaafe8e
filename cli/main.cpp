#include "cli/BatchConverter.h"
#include "cli/BatchFiles.h"
#include "cli/CommandLine.h"
#include "worker/WorkerSession.h"
#include "platform/ProcessLimits.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// The files this run converts: every argument's, then this run's part of them.
QVector<BatchFile> batchFiles(const BatchOptions &options)
{
    BatchFiles batchFiles(options.outputDir);
    for (const QString &path : options.paths)
        batchFiles.add(path);
    for (const QString &folder : batchFiles.foldersWithoutRecordings())
        std::fprintf(stderr, "No WaveSurfer files (.h5) below the folder: %s\n", qUtf8Printable(folder));
    return BatchFiles::shard(batchFiles.files(), options.shardIndex, options.shardCount);
}

// A dry run: the paths a conversion would open, ready for --files-from. A
// file that would fail at once says why on standard error.
int listFiles(const QVector<BatchFile> &files, const BatchOptions &options)
{
    const char end = options.nulSeparated ? '\0' : '\n';
    int exitCode = 0;
    for (const BatchFile &file : files) {
        if (!file.problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(file.problem));
            exitCode = 1;
        } else if (!(options.skipExisting && QFileInfo(file.output).isFile())) {
            const QByteArray path = QFile::encodeName(file.input) + end;
            std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
        }
    }
    return exitCode;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("stelvar-convert");
    QCoreApplication::setApplicationVersion(STELVAR_VERSION);

    CommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments())) {
    case CommandLine::Mode::Worker:
        return WorkerSession().run();
    case CommandLine::Mode::UsageError:
        std::fprintf(stderr, "stelvar-convert: %s\nTry 'stelvar-convert --help'.\n",
                     qUtf8Printable(commandLine.errorText()));
        return 2;
    case CommandLine::Mode::List:
        return listFiles(batchFiles(commandLine.options()), commandLine.options());
    case CommandLine::Mode::Convert:
        break;
    }

    ProcessLimits::catchTerminationRequests();
    BatchConverter batch(commandLine.options(), batchFiles(commandLine.options()));
    QObject::connect(&batch, &BatchConverter::done, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QTimer::singleShot(0, &batch, &BatchConverter::start);
    return app.exec();
}
