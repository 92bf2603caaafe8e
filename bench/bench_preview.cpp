// Previews a generated single-sweep recording as the window does, through a
// worker of the real command-line tool, and prints the time of the first
// picture of the whole sweep beside one plain HDF5 read of the sweep
// measured in the same run on the same file, the time of a zoom to 10 ms,
// the size of the answer the window receives, and the peak memory of a
// child process that only previews.
//
// Usage: bench_preview [--megabytes N] [--width N] [--rounds N] [--dir PATH]
//        bench_preview --preview INPUT WIDTH   (the child: prints its peak)
#include "BenchFigures.h"
#include "BenchRecording.h"
#include "conversion/ConversionEngine.h"
#include "worker/WorkerClient.h"
#include "worker/WorkerProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The child: one whole-sweep preview in this process, then its peak.
int previewInChild(const QString &input, int width)
{
    ConversionEngine::setUpProcess();
    ConversionEngine engine;
    PreviewRequest request;
    request.input = input;
    request.width = width;
    const PreviewResult result = engine.preview(request);
    std::printf("%.1f\n", peakResidentMegabytes());
    return result.outcome == ConversionOutcome::Converted ? 0 : 1;
}

// Seconds from the request to the checked answer, as the window waits for it.
double timedPreview(WorkerClient &worker, const PreviewRequest &request, PreviewResult &result)
{
    QEventLoop loop;
    const QMetaObject::Connection connection =
            QObject::connect(&worker, &WorkerClient::previewed, &loop, [&](const PreviewResult &finished) {
                result = finished;
                loop.quit();
            });
    QElapsedTimer timer;
    timer.start();
    worker.preview(request);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    return seconds;
}

QString option(const QStringList &arguments, const QString &name, const QString &fallback)
{
    const int at = arguments.indexOf(name);
    return at >= 0 ? arguments.value(at + 1, fallback) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == "--preview")
        return previewInChild(arguments.value(2), arguments.value(3).toInt());

    BenchRecording recording;
    recording.singleSweep = true;
    recording.megabytes = option(arguments, "--megabytes", "1024").toLongLong();
    const int width = option(arguments, "--width", "1600").toInt();
    const int rounds = option(arguments, "--rounds", "3").toInt();
    QTemporaryDir temporary(option(arguments, "--dir", QDir::tempPath()) + "/bench_preview-XXXXXX");
    const QString path = temporary.filePath("recording.h5");
    std::printf("Generating %s...\n", qPrintable(recording.description()));
    std::fflush(stdout);
    recording.generate(path);

    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    // A picture of a sweep of a gigabyte may take longer than a stall allows.
    worker.setStallTimeout(600000);
    PreviewRequest whole;
    whole.input = path;
    whole.width = width;
    // 10 ms in the middle of the sweep, at the rate the first answer gives.
    PreviewRequest zoom = whole;
    zoom.firstScan = recording.scansPerSweep() / 2;

    BenchFigures read;
    BenchFigures first;
    BenchFigures zoomed;
    qint64 answerBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        read.add(recording.readAll(path));
        PreviewResult result;
        // A fresh worker each round, as a window opened on the file gets.
        worker.stop();
        first.add(timedPreview(worker, whole, result));
        if (result.outcome != ConversionOutcome::Converted) {
            std::fprintf(stderr, "The preview failed\n");
            return 1;
        }
        answerBytes = WorkerProtocol::finishedReply(result).encode().size();
        zoom.scans = qMax<qint64>(1, qint64(result.envelope.sampleRate * 0.01));
        zoomed.add(timedPreview(worker, zoom, result));
        if (result.outcome != ConversionOutcome::Converted || result.envelope.scans != zoom.scans) {
            std::fprintf(stderr, "The zoom failed\n");
            return 1;
        }
    }
    worker.stop();

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--preview", path, QString::number(width)});
    child.waitForFinished(-1);
    const double peak = child.readAllStandardOutput().trimmed().toDouble();

    std::printf("One plain read of the sweep: best %.3f s, median %.3f s\n", read.best(), read.median());
    std::printf("First picture of the whole sweep (%d columns, through a worker): best %.3f s, median %.3f s"
                " = %.2f times the read (goal: at most 1.5)\n",
                width, first.best(), first.median(), first.median() / read.median());
    std::printf("Zoom to 10 ms: best %.1f ms, median %.1f ms (goal: under 50 ms)\n", zoomed.best() * 1e3,
                zoomed.median() * 1e3);
    std::printf("Answer of the whole sweep: %lld bytes\n", static_cast<long long>(answerBytes));
    std::printf("Peak memory of a process that only previews: %.1f MB\n", peak);
    return 0;
}
