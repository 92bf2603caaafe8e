// Mutation fuzzing of the reader and the engine. Each mutated recording is
// converted in a child process of this program, so that a fault of the HDF5
// library (which the converter contains in its worker processes) costs one
// case, not the campaign. Cases whose child crashes, reports a sanitizer
// error, stalls or runs out of memory are kept with the child's output for
// triage: frames in our own code are ours to mend.
//
//   fuzz_conversion [--seconds N] [--timeout S] [--out DIR] [--seed N] SEED.h5...
//   fuzz_conversion --one FILE      (the child: converts FILE in-process)
//   fuzz_conversion --write-seeds DIR   (hostile recordings to start from)

#include "HostileRecordings.h"
#include "conversion/ConversionEngine.h"
#include "platform/ProcessLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

int convertOne(const QString &path)
{
    ProcessLimits::limitWorkerMemory();
    ConversionEngine::setUpProcess();
    // Line by line, so that the log of a child killed for stalling is kept.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ConversionEngine engine;
    engine.setLogSink([](const LogEntry &entry) { std::printf("%s\n", qPrintable(entry.text)); });
    return int(engine.convert({path}).outcome);
}

// Byte flips, boundary values and large little-endian sizes: HDF5's
// structures are mostly counts, sizes and addresses.
QByteArray mutate(QByteArray bytes, QRandomGenerator &random)
{
    const int edits = 1 + int(random.bounded(8));
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = int(random.bounded(bytes.size()));
        switch (random.bounded(4)) {
        case 0:
            bytes[at] = char(bytes.at(at) ^ char(1 << random.bounded(8)));
            break;
        case 1: {
            static const char values[] = {0, 1, 2, 0x7f, char(0x80), char(0xff), 0x10, 0x40};
            bytes[at] = values[random.bounded(int(sizeof values))];
            break;
        }
        case 2: {
            static const quint64 sizes[] = {0, 1, 0x7fffffffULL, 0x80000000ULL, 0xffffffffULL,
                                            0x100000000ULL, 0x7fffffffffffffffULL, ~0ULL, 1ULL << 20};
            const quint64 value = sizes[random.bounded(int(sizeof sizes / sizeof *sizes))];
            const int width = random.bounded(2) ? 8 : 4;
            for (int i = 0; i < width && at + i < bytes.size(); ++i)
                bytes[at + i] = char(value >> (8 * i));
            break;
        }
        default: {
            const int from = int(random.bounded(bytes.size()));
            const int length = qMin(int(1 + random.bounded(16)), bytes.size() - qMax(at, from));
            bytes.replace(at, length, bytes.mid(from, length));
            break;
        }
        }
    }
    return bytes;
}

// Sanitizer reports end the child with codes of their own, and a sanitizer
// build caps memory by resident size instead of address space.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", QString("exitcode=99:detect_leaks=0:hard_rss_limit_mb=%1")
                                               .arg(ProcessLimits::workerMemoryBytes >> 20));
    environment.insert("UBSAN_OPTIONS", "exitcode=98:print_stacktrace=1");
    return environment;
}

int campaign(const QStringList &arguments)
{
    int seconds = 60;
    int timeout = 20;
    quint32 seed = QRandomGenerator::global()->generate();
    QString out = QStringLiteral("fuzz-findings");
    QList<QByteArray> seeds;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == "--seconds" && i + 1 < arguments.size())
            seconds = arguments.at(++i).toInt();
        else if (argument == "--timeout" && i + 1 < arguments.size())
            timeout = arguments.at(++i).toInt();
        else if (argument == "--out" && i + 1 < arguments.size())
            out = arguments.at(++i);
        else if (argument == "--seed" && i + 1 < arguments.size())
            seed = arguments.at(++i).toUInt();
        else {
            QFile file(argument);
            if (file.open(QIODevice::ReadOnly))
                seeds.append(file.readAll());
        }
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "usage: fuzz_conversion [--seconds N] [--timeout S] [--out DIR] [--seed N] SEED.h5...\n");
        return 2;
    }
    QDir().mkpath(out);
    QTemporaryDir work;
    const QString input = work.filePath("case.h5");
    QRandomGenerator random(seed);
    std::printf("seed %u, %d seconds\n", seed, seconds);

    QElapsedTimer clock;
    clock.start();
    int cases = 0, findings = 0;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const QByteArray bytes = mutate(seeds.at(int(random.bounded(seeds.size()))), random);
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        QFile::remove(work.filePath("case.stlv"));

        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setProcessEnvironment(childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {"--one", input});
        const bool ended = child.waitForFinished(timeout * 1000);
        // Not a stall of the case: this program could not be started again
        // (it is being rebuilt, or the system is out of processes).
        if (child.error() == QProcess::FailedToStart) {
            std::fprintf(stderr, "fuzz_conversion: could not start a child, campaign stopped\n");
            return 1;
        }
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ++cases;
        const bool crashed = child.exitStatus() == QProcess::CrashExit || child.exitCode() > 2;
        if (ended && !crashed)
            continue;
        const QString name = QString("%1/case-%2-%3").arg(out).arg(seed).arg(cases);
        QFile::copy(input, name + ".h5");
        QFile report(name + ".txt");
        if (report.open(QIODevice::WriteOnly))
            report.write((ended ? QByteArray("crashed\n") : QByteArray("stalled\n")) + child.readAll());
        ++findings;
        std::printf("finding %d: %s.h5 (%s)\n", findings, qPrintable(name), ended ? "crash" : "stall");
    }
    std::printf("%d cases, %d findings in %s\n", cases, findings, qPrintable(out));
    return 0;
}

// Seeds no mutation of a sample reaches: huge declared extents, hard links,
// big and tiny chunks, a zip bomb and many sweeps.
int writeSeeds(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return 1;
    HostileRecordings::hugeSweepOneChunk(dir + "/huge-extent.h5", 31);
    HostileRecordings::hardLinkedSweeps(dir + "/hard-links.h5", 500);
    HostileRecordings::hugeChunk(dir + "/big-chunk.h5");
    HostileRecordings::tinyChunks(dir + "/tiny-chunks.h5", 20000);
    HostileRecordings::zipBomb(dir + "/zip-bomb.h5", 1 << 30);
    HostileRecordings::manySweeps(dir + "/many-sweeps.h5", 2000);
    // One per filter the library has besides deflate and shuffle, well formed.
    HostileRecordings::shortDecodingSweep(dir + "/nbit.h5", HostileRecordings::Filter::Nbit, 0);
    HostileRecordings::shortDecodingSweep(dir + "/scaleoffset.h5", HostileRecordings::Filter::ScaleOffset, 0);
    HostileRecordings::shortDecodingSweep(dir + "/szip.h5", HostileRecordings::Filter::Szip, 0);
    HostileRecordings::checksummedSweep(dir + "/checksum.h5", true);
    HostileRecordings::wrongChecksum(dir + "/wrong-checksum.h5");
    HostileRecordings::shortCompactSweep(dir + "/short-compact.h5");
    HostileRecordings::contiguousPastTheEnd(dir + "/contiguous-past-the-end.h5");
    return 0;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == "--one")
        return convertOne(arguments.at(2));
    if (arguments.size() == 3 && arguments.at(1) == "--write-seeds")
        return writeSeeds(arguments.at(2));
    return campaign(arguments);
}
