// Writes a generated input (8 channels, 10 sweeps, a ramp with noise) to NWB
// through the NWB writer, uncompressed and deflated, and prints the times and
// the peak memory of each beside those of a pynwb script writing the same
// file with the same chunks and compression (nwb_peer.py, run when pynwb is
// at hand). Every write runs in a child of its own, so that its peak is its
// own. The input is one sweep's values, held for all sweeps, in the writer as
// in the peer; the peaks include it. Beside the wall time, the processor time
// of all the write's threads, which a loaded machine changes less.
//
// Usage: bench_nwb [--megabytes N] [--cubic] [--level N] [--rounds N] [--dir PATH] [--no-peer]
//        bench_nwb --write OUTPUT MEGABYTES CUBIC LEVEL   (the child: prints its figures)
#include "BenchFigures.h"
#include "conversion/ConversionEngine.h"
#include "document/NwbWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

const char *const python = "/usr/bin/python3";
const char *const nwbPython = "/work/shared/nwb/python";
const int channels = 8;
const int sweeps = 10;
const qint64 blockScans = 1 << 18;
const double megabyte = 1024.0 * 1024.0;

qint64 scansPerSweep(qint64 megabytes)
{
    return megabytes * 1024 * 1024 / (2 * channels * sweeps);
}

// A slow ramp with noise in its low bits, as a real signal has: the same
// formula as nwb_peer.py's.
qint16 rawSample(int channel, qint64 scan)
{
    const qint64 ramp = (scan * 3 + channel * 2000) % 16384 - 8192;
    const quint32 noise = (quint32(scan + channel * 7919) * 2654435761u) >> 25;
    return qint16(ramp + qint64(noise) - 64);
}

// The channels as a DAQ scales them: linear, or its cubic.
NwbChannel channel(int c, bool cubic)
{
    NwbChannel ch;
    ch.name = QString("AI%1").arg(c);
    ch.unit = "mV";
    ch.scale = 0.1;
    ch.coefficients = {0.001 * c, 3.0517578125e-4};
    if (cubic)
        ch.coefficients << 1e-12 << 1e-16;
    return ch;
}

double scaled(const NwbChannel &ch, qint16 raw)
{
    double value = 0;
    for (int i = ch.coefficients.size() - 1; i >= 0; --i)
        value = value * raw + ch.coefficients.at(i);
    return value / ch.scale;
}

NwbContent contentOf(qint64 megabytes, bool cubic, int level)
{
    NwbContent c;
    c.identifier = "bench-nwb";
    c.sessionStart = QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC);
    c.fileCreated = c.sessionStart;
    c.waveSurferVersion = "1.0.2";
    c.sampleRate = 20000;
    c.compressionLevel = level;
    for (int ch = 0; ch < channels; ++ch)
        c.channels.append(channel(ch, cubic));
    for (int s = 0; s < sweeps; ++s)
        c.sweeps.append({s + 1, 100.0 * s, scansPerSweep(megabytes)});
    return c;
}

double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Feeds every sweep from the one held and finishes.
bool feed(NwbWriter &writer, const NwbContent &content, const std::vector<std::vector<qint16>> &raw,
          const std::vector<std::vector<double>> &values)
{
    for (int s = 0; s < content.sweeps.size(); ++s) {
        if (!writer.beginSweep(s))
            return false;
        const qint64 scans = content.sweeps.at(s).scans;
        for (qint64 first = 0; first < scans; first += blockScans) {
            const qint64 count = qMin(blockScans, scans - first);
            for (int c = 0; c < content.channels.size(); ++c) {
                const bool ok = content.channels.at(c).storesRaw()
                        ? writer.writeSamples(c, raw[size_t(c)].data() + first, count)
                        : writer.writeValues(c, values[size_t(c)].data() + first, count);
                if (!ok)
                    return false;
            }
        }
        if (!writer.endSweep())
            return false;
    }
    return writer.finish();
}

// The child: one write, its figures on one line: seconds, processor seconds,
// peak MB, input MB.
int writeOnly(const QString &output, qint64 megabytes, bool cubic, int level)
{
    const NwbContent content = contentOf(megabytes, cubic, level);
    const qint64 scans = scansPerSweep(megabytes);
    std::vector<std::vector<qint16>> raw(channels);
    std::vector<std::vector<double>> values(cubic ? channels : 0);
    double inputBytes = 0;
    for (int c = 0; c < channels; ++c) {
        raw[size_t(c)].resize(size_t(scans));
        for (qint64 k = 0; k < scans; ++k)
            raw[size_t(c)][size_t(k)] = rawSample(c, k);
        if (cubic) {
            values[size_t(c)].resize(size_t(scans));
            for (qint64 k = 0; k < scans; ++k)
                values[size_t(c)][size_t(k)] = scaled(content.channels.at(c), raw[size_t(c)][size_t(k)]);
            std::vector<qint16>().swap(raw[size_t(c)]);
        }
        inputBytes += double(scans) * (cubic ? 8 : 2);
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return 1;
    const double processorBefore = processorSeconds();
    QElapsedTimer timer;
    timer.start();
    NwbWriter writer(QThread::idealThreadCount());
    const bool written = writer.begin(file.handle(), content) && feed(writer, content, raw, values);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double processor = processorSeconds() - processorBefore;
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.error()));
        return 1;
    }
    std::printf("%.4f %.4f %.1f %.1f\n", seconds, processor, peakResidentMegabytes(), inputBytes / megabyte);
    return 0;
}

struct Run
{
    BenchFigures times;
    BenchFigures processor;
    double peak = 0;
    double input = 0;
    qint64 bytes = 0;
    bool failed = false;
};

// Runs program and adds the figures it prints to run.
void measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
             const QString &output, Run &run)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (child.exitCode() != 0 || figures.size() != 4) {
        run.failed = true;
        return;
    }
    run.times.add(figures.at(0).toDouble());
    run.processor.add(figures.at(1).toDouble());
    run.peak = qMax(run.peak, figures.at(2).toDouble());
    run.input = figures.at(3).toDouble();
    run.bytes = QFileInfo(output).size();
    QFile::remove(output);
}

void print(const char *name, const Run &run)
{
    if (run.failed || run.times.times.isEmpty()) {
        std::printf("%-22s FAILED\n", name);
        return;
    }
    std::printf("%-22s median %7.3f s   best %7.3f s   processor %7.3f s   file %7.1f MB   peak %6.1f MB"
                " (input held %.1f MB)\n",
                name, run.times.median(), run.times.best(), run.processor.median(), run.bytes / megabyte, run.peak,
                run.input);
}

bool peerAvailable(const QProcessEnvironment &environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(python, {"-c", "import pynwb"});
    return probe.waitForFinished(-1) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

int usage()
{
    std::fputs("usage: bench_nwb [--megabytes N] [--cubic] [--level N] [--rounds N] [--dir PATH] [--no-peer]\n",
               stderr);
    return 2;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Written in-process as a worker writes: with its allocator settings.
    ConversionEngine::setUpProcess();
    const QStringList arguments = app.arguments();
    if (arguments.size() == 6 && arguments.at(1) == "--write")
        return writeOnly(arguments.at(2), arguments.at(3).toLongLong(), arguments.at(4) == "1",
                         arguments.at(5).toInt());

    qint64 megabytes = 256;
    bool cubic = false;
    int level = 4;
    int rounds = 3;
    bool peer = true;
    QString dir = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--megabytes" && i + 1 < arguments.size())
            megabytes = qMax(1LL, arguments[++i].toLongLong());
        else if (arguments[i] == "--level" && i + 1 < arguments.size())
            level = qBound(0, arguments[++i].toInt(), 9);
        else if (arguments[i] == "--rounds" && i + 1 < arguments.size())
            rounds = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--cubic")
            cubic = true;
        else if (arguments[i] == "--no-peer")
            peer = false;
        else if (arguments[i] == "--dir" && i + 1 < arguments.size())
            dir = arguments[++i];
        else
            return usage();
    }
    QProcessEnvironment peerEnvironment = QProcessEnvironment::systemEnvironment();
    peerEnvironment.insert("PYTHONPATH", nwbPython);
    peer = peer && peerAvailable(peerEnvironment);
    QTemporaryDir work(dir + "/bench_nwb-XXXXXX");
    const QString output = work.filePath("ours.nwb");
    const QString peerOutput = work.filePath("peer.nwb");
    const QString self = QCoreApplication::applicationFilePath();
    const QString peerScript = QString(STELVAR_BENCH_DIR) + "/nwb_peer.py";
    const QString mb = QString::number(megabytes);
    const QString kind = cubic ? "1" : "0";

    std::printf("%lld MB of samples: %d channels (%s scaling, stored as %s), %d sweeps of %lld scans; "
                "deflate level %d; %d compression threads; in %s\n",
                megabytes, channels, cubic ? "cubic" : "linear", cubic ? "float64" : "int16", sweeps,
                scansPerSweep(megabytes), level, QThread::idealThreadCount(), qPrintable(dir));
    Run plain, deflated, peerPlain, peerDeflated;
    // The writes alternate round after round, so that none profits alone
    // from a quiet moment of the machine.
    for (int round = 0; round < rounds; ++round) {
        measure(self, {"--write", output, mb, kind, "-1"}, QProcessEnvironment::systemEnvironment(), output, plain);
        measure(self, {"--write", output, mb, kind, QString::number(level)}, QProcessEnvironment::systemEnvironment(),
                output, deflated);
        if (peer) {
            measure(python, {peerScript, peerOutput, mb, kind, "-1"}, peerEnvironment, peerOutput, peerPlain);
            measure(python, {peerScript, peerOutput, mb, kind, QString::number(level)}, peerEnvironment, peerOutput,
                    peerDeflated);
        }
    }
    std::printf("%d rounds\n", rounds);
    print("writer, uncompressed", plain);
    print("writer, deflated", deflated);
    if (!peer) {
        std::printf("pynwb peer not run (pynwb not found in %s, or --no-peer)\n", nwbPython);
        return plain.failed || deflated.failed ? 1 : 0;
    }
    print("pynwb, uncompressed", peerPlain);
    print("pynwb, deflated", peerDeflated);
    const auto ratios = [](const char *name, const Run &peer, const Run &ours, const char *target) {
        if (!peer.failed && !ours.failed)
            std::printf("pynwb / writer, %s: median %.2f, best %.2f, processor %.2f%s\n", name,
                        peer.times.median() / ours.times.median(), peer.times.best() / ours.times.best(),
                        peer.processor.median() / ours.processor.median(), target);
    };
    ratios("uncompressed", peerPlain, plain, "");
    ratios("deflated", peerDeflated, deflated, " (target >= 2 in time)");
    return plain.failed || deflated.failed || peerPlain.failed || peerDeflated.failed ? 1 : 0;
}
