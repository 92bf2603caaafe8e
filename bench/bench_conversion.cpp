// Converts a generated WaveSurfer-like recording with the real conversion code
// and prints its time beside the I/O floor measured in the same run on the
// same file (one plain HDF5 read of every sweep, plus plain writes of as many
// bytes as the document holds) and beside a vectorised NumPy/h5py peer
// (convert_peer.py, run when python3 has numpy and h5py), whose document must
// be byte-identical. Peak memory is measured in a child process that only
// converts. With --digital the recording also holds 8 digital input lines,
// and every round converts it a second time with them, for the cost of the
// lines beside the same conversion without them.
//
// Usage: bench_conversion [--megabytes N] [--deflate] [--single-sweep] [--digital]
//                         [--rounds N] [--dir PATH] [--no-peer]
//        bench_conversion --convert INPUT OUTPUT   (the child: prints its peak)
//        bench_conversion [recording options] --generate PATH   (for profiling)
#include "BenchFigures.h"
#include "BenchRecording.h"
#include "MachineKind.h"
#include "conversion/ConversionEngine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const char *const python = "/usr/bin/python3";

// Nanoseconds each of this process's threads has run, by thread id. Under
// load the wall time says more about the neighbours than about the
// conversion; the busiest thread's time is what two free cores would take.
QMap<QString, qint64> threadRunTimes()
{
    QMap<QString, qint64> times;
    const QDir tasks("/proc/self/task");
    for (const QString &thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stats(tasks.filePath(thread + "/schedstat"));
        if (stats.open(QIODevice::ReadOnly))
            times.insert(thread, stats.readAll().split(' ').value(0).toLongLong());
    }
    return times;
}

// The processor time of all threads since before, and of the busiest one.
struct ProcessorTime
{
    double total = 0;
    double busiest = 0;
};

ProcessorTime processorTimeSince(const QMap<QString, qint64> &before)
{
    ProcessorTime time;
    const QMap<QString, qint64> after = threadRunTimes();
    for (auto thread = after.constBegin(); thread != after.constEnd(); ++thread) {
        const double seconds = (thread.value() - before.value(thread.key())) / 1e9;
        time.total += seconds;
        time.busiest = qMax(time.busiest, seconds);
    }
    return time;
}

double writeBaseline(const QString &path, qint64 bytes)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray block(1 << 20, '\x5a');
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block.constData(), qMin<qint64>(block.size(), bytes - written));
    file.close();
    return timer.nsecsElapsed() / 1e9;
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

bool peerAvailable()
{
    return QProcess::execute(python, {"-c", "import numpy, h5py"}) == 0;
}

double runPeer(const QString &input, const QString &output)
{
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute(python, {QString(STELVAR_BENCH_DIR) + "/convert_peer.py", input, output});
    return code == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

QString childPeak(const QString &input, const QString &output)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--convert", input, output});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

void printFigures(const char *name, const BenchFigures &figures)
{
    std::printf("%-26s median %.3f s   best %.3f s\n", name, figures.median(), figures.best());
}

int convertOnly(const QString &input, const QString &output)
{
    ConversionEngine converter;
    const bool converted = converter.convert({input, output}).outcome == ConversionEngine::Outcome::Converted;
    std::printf("peak resident %.1f MB%s\n", peakResidentMegabytes(), converted ? "" : " (NOT converted)");
    return converted ? 0 : 1;
}

}

// Anything else, --help included, would otherwise start a run of minutes.
static int usage()
{
    std::fputs("usage: bench_conversion [--megabytes N] [--deflate] [--single-sweep] [--digital]\n"
               "                        [--rounds N] [--dir PATH] [--no-peer]\n"
               "       bench_conversion [recording options] --generate PATH\n", stderr);
    return 2;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Converted in-process as a worker converts: with its allocator settings.
    ConversionEngine::setUpProcess();
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == "--convert")
        return convertOnly(arguments.at(2), arguments.at(3));

    BenchRecording recording;
    int rounds = 5;
    bool peer = true;
    QString generateOnly;
    QString dir = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--megabytes" && i + 1 < arguments.size())
            recording.megabytes = arguments[++i].toLongLong();
        else if (arguments[i] == "--rounds" && i + 1 < arguments.size())
            rounds = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--deflate")
            recording.deflate = true;
        else if (arguments[i] == "--single-sweep")
            recording.singleSweep = true;
        else if (arguments[i] == "--digital")
            recording.digital = true;
        else if (arguments[i] == "--no-peer")
            peer = false;
        else if (arguments[i] == "--dir" && i + 1 < arguments.size())
            dir = arguments[++i];
        else if (arguments[i] == "--generate" && i + 1 < arguments.size())
            generateOnly = arguments[++i];
        else
            return usage();
    }
    if (!generateOnly.isEmpty()) {
        recording.generate(generateOnly);
        return 0;
    }
    peer = peer && peerAvailable();
    QTemporaryDir work(dir + "/bench_conversion-XXXXXX");
    const QString input = work.filePath("recording.h5");
    const QString output = work.filePath("recording.stlv");
    const QString peerOutput = work.filePath("peer.stlv");

    std::printf("generating %s...\n", qPrintable(recording.description()));
    recording.generate(input);
    recording.readAll(input);

    ConversionEngine converter;
    bool converted = true;
    bool identical = true;
    qint64 outputBytes = 0;
    qint64 digitalBytes = 0;
    BenchFigures conversion, read, write, peerTimes, digitalTimes, digitalWrite;
    BenchFigures conversionCpu, busiestThread, floorCpu;
    // The phases alternate round after round with sync in between, so that
    // no phase pays for the writeback another one left behind.
    for (int round = 0; round < rounds; ++round) {
        sync();
        QElapsedTimer timer;
        const QMap<QString, qint64> threadsBefore = threadRunTimes();
        timer.start();
        converted = converter.convert({input, output}).outcome == ConversionEngine::Outcome::Converted && converted;
        conversion.add(timer.nsecsElapsed() / 1e9);
        const ProcessorTime used = processorTimeSince(threadsBefore);
        conversionCpu.add(used.total);
        busiestThread.add(used.busiest);
        outputBytes = QFileInfo(output).size();
        const QByteArray ours = round == 0 && peer ? sha256Of(output) : QByteArray();
        QFile::remove(output);
        if (recording.digital) {
            sync();
            timer.start();
            converted = converter.convert({input, output, QString(), true}).outcome == ConversionEngine::Outcome::Converted
                    && converted;
            digitalTimes.add(timer.nsecsElapsed() / 1e9);
            digitalBytes = QFileInfo(output).size();
            QFile::remove(output);
        }
        sync();
        const QMap<QString, qint64> floorBefore = threadRunTimes();
        read.add(recording.readAll(input));
        sync();
        write.add(writeBaseline(output, outputBytes));
        floorCpu.add(processorTimeSince(floorBefore).total);
        QFile::remove(output);
        if (recording.digital) {
            sync();
            digitalWrite.add(writeBaseline(output, digitalBytes));
            QFile::remove(output);
        }
        if (peer) {
            sync();
            peerTimes.add(runPeer(input, peerOutput));
            if (round == 0)
                identical = sha256Of(peerOutput) == ours;
            QFile::remove(peerOutput);
        }
    }
    const QString peak = childPeak(input, output);
    QFile::remove(output);

    const double megabyte = 1024.0 * 1024.0;
    const double rawBytes = recording.rawBytes();
    std::printf("converted: %s\n", converted ? "yes" : "NO");
    std::printf("input %.1f MB on disk (%.1f MB of samples), output %.1f MB, in %s\n",
                QFileInfo(input).size() / megabyte, rawBytes / megabyte, outputBytes / megabyte,
                qPrintable(dir));
    std::printf("%d rounds; %s\n", rounds, qPrintable(MachineKind::probe().describe()));
    printFigures("conversion", conversion);
    printFigures("read baseline (HDF5)", read);
    printFigures("write baseline (plain)", write);
    std::printf("conversion %.0f MB/s of samples in, %.0f MB/s out (median)\n",
                rawBytes / megabyte / conversion.median(), outputBytes / megabyte / conversion.median());
    std::printf("ratio conversion / (read + write): median %.2f, best %.2f (target <= 1.2)\n",
                conversion.median() / (read.median() + write.median()),
                conversion.best() / (read.best() + write.best()));
    std::printf("processor time: conversion median %.3f s, its busiest thread %.3f s; floor %.3f s\n",
                conversionCpu.median(), busiestThread.median(), floorCpu.median());
    std::printf("ratio busiest thread / floor's processor time (two free cores): median %.2f, best %.2f\n",
                busiestThread.median() / floorCpu.median(), busiestThread.best() / floorCpu.best());
    if (recording.digital) {
        printFigures("conversion with lines", digitalTimes);
        std::printf("with the 8 lines: output %.1f MB, %.0f MB/s out (median); time %.2f x, output "
                    "rate %.2f x the conversion without them (median)\n",
                    digitalBytes / megabyte, digitalBytes / megabyte / digitalTimes.median(),
                    digitalTimes.median() / conversion.median(),
                    (digitalBytes / digitalTimes.median()) / (outputBytes / conversion.median()));
        printFigures("write baseline, lines", digitalWrite);
        std::printf("ratio conversion with lines / (read + write of its bytes): median %.2f, best %.2f\n",
                    digitalTimes.median() / (read.median() + digitalWrite.median()),
                    digitalTimes.best() / (read.best() + digitalWrite.best()));
    }
    if (peer) {
        printFigures("NumPy/h5py peer", peerTimes);
        std::printf("peer / conversion: median %.2f, best %.2f (target >= 2); peer's document %s\n",
                    peerTimes.median() / conversion.median(), peerTimes.best() / conversion.best(),
                    identical ? "byte-identical" : "DIFFERS");
    } else {
        std::printf("NumPy/h5py peer not run (python3 with numpy and h5py not found, or --no-peer)\n");
    }
    std::printf("converting alone: %s (target <= 96 MB)\n", qPrintable(peak));
    return converted && identical ? 0 : 1;
}
