// Converts a batch of small recordings with stelvar-convert -j N and prints
// its wall time and processor time a file beside the same build run
// unconfined (--no-sandbox), an older build when given, the NumPy/h5py peer
// (convert_peer.py) run as N processes, whose documents must be
// byte-identical, and the I/O floor: N threads that read every recording's
// bytes once and write as many bytes as its document holds. The phases
// alternate over several rounds. The front end's resident memory is sampled
// while it converts, to show that it does not grow with the files done.
//
// Usage: bench_batch [--files N] [--jobs N] [--rounds N] [--scans N] [--sweeps N]
//                    [--recording PATH] [--before PATH] [--dir PATH] [--no-peer]
//        bench_batch --generate DIR COUNT   (the recordings only, in nested folders)
//        --recording copies a real recording N times instead of generating them;
//        --before times another stelvar-convert, an older build say, beside this one;
//        --program PATH replaces this build's stelvar-convert.
#include "BenchFigures.h"
#include "BenchRecording.h"
#include "MachineKind.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char *const python = "/usr/bin/python3";

struct Batch
{
    QStringList inputs;  // relative to the batch folder
    QVector<qint64> documentBytes;
};

// Ten recordings a folder, ten folders a day, as an archive grows.
QString relativePath(int index)
{
    return QString("day%1/cell%2/rec_%3.h5").arg(index / 100, 2, 10, QChar('0')).arg(index / 10 % 10)
            .arg(index, 4, 10, QChar('0'));
}

// Generated recordings of one channel, or copies of a given one.
QStringList generate(const QString &dir, int count, qint64 scans, int sweeps, const QString &copied = QString())
{
    QStringList inputs;
    BenchRecording recording;
    recording.channels = 1;
    recording.scans = scans;
    recording.wholeSweeps = sweeps;
    for (int i = 0; i < count; ++i) {
        inputs.append(relativePath(i));
        const QString path = dir + '/' + inputs.last();
        QDir().mkpath(QFileInfo(path).path());
        recording.seed = quint32(i) * 7919u;
        if (copied.isEmpty())
            recording.generate(path);
        else
            QFile::copy(copied, path);
    }
    return inputs;
}

QString documentOf(const QString &input)
{
    return input.left(input.size() - 3) + ".stlv";
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

// What every process this one has waited for took, its children's children
// included: processor time, of it in the kernel, and page faults.
struct Usage
{
    double cpu = 0;
    double kernel = 0;
    double faults = 0;

    static Usage ofChildren()
    {
        rusage usage;
        getrusage(RUSAGE_CHILDREN, &usage);
        Usage used;
        used.kernel = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        used.cpu = used.kernel + usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
        used.faults = double(usage.ru_minflt + usage.ru_majflt);
        return used;
    }
};

qint64 statusKilobytes(qint64 pid, const QByteArray &field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Run
{
    double wall = -1;
    double cpu = 0;
    double kernel = 0;
    double faults = 0;
    // The front end's resident kilobytes a quarter of the way through, at
    // its last sample, and at its peak.
    qint64 earlyKilobytes = -1;
    qint64 lateKilobytes = -1;
    qint64 peakKilobytes = -1;
};

Run convertAll(const QString &program, const QString &in, const QString &out, int jobs, bool confined)
{
    QStringList arguments{"--quiet", "--jobs", QString::number(jobs), "--output-dir", out, in};
    if (!confined)
        arguments.prepend("--no-sandbox");
    Run run;
    QVector<qint64> samples;
    const Usage before = Usage::ofChildren();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    process.waitForStarted(-1);
    while (!process.waitForFinished(20)) {
        if (process.state() != QProcess::Running)
            break;
        // Nothing once the process has ended.
        const qint64 resident = statusKilobytes(process.processId(), "VmRSS:");
        if (resident > 0)
            samples.append(resident);
        run.peakKilobytes = qMax(run.peakKilobytes, statusKilobytes(process.processId(), "VmHWM:"));
    }
    const double wall = timer.nsecsElapsed() / 1e9;
    const Usage after = Usage::ofChildren();
    run.cpu = after.cpu - before.cpu;
    run.kernel = after.kernel - before.kernel;
    run.faults = after.faults - before.faults;
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        run.wall = wall;
    if (!samples.isEmpty()) {
        run.earlyKilobytes = samples.at(samples.size() / 4);
        run.lateKilobytes = samples.last();
    }
    return run;
}

// The peer in N processes, each with every N-th file, into folders made before the clock starts.
double runPeer(const QString &in, const QString &out, const Batch &batch, int jobs)
{
    QVector<QStringList> arguments(jobs);
    for (int i = 0; i < batch.inputs.size(); ++i) {
        QDir().mkpath(QFileInfo(out + '/' + batch.inputs.at(i)).path());
        arguments[i % jobs] << in + '/' + batch.inputs.at(i) << out + '/' + documentOf(batch.inputs.at(i));
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> peers;
    for (const QStringList &files : qAsConst(arguments)) {
        peers.emplace_back(new QProcess);
        peers.back()->start(python, QStringList{QString(STELVAR_BENCH_DIR) + "/convert_peer.py"} + files);
    }
    bool ok = true;
    for (auto &peer : peers)
        ok = peer->waitForFinished(-1) && peer->exitCode() == 0 && ok;
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

// One plain read of each recording and one plain write of its document's size.
double ioFloor(const QString &in, const QString &out, const Batch &batch, int jobs)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> buffer(size_t(4) << 20);
            for (int i = t; i < batch.inputs.size(); i += jobs) {
                const int input = ::open(QFile::encodeName(in + '/' + batch.inputs.at(i)).constData(), O_RDONLY);
                while (::read(input, buffer.data(), buffer.size()) > 0) {
                }
                ::close(input);
                const QByteArray target = QFile::encodeName(out + '/' + QString::number(i));
                const int output = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                for (qint64 left = batch.documentBytes.at(i); left > 0;)
                    left -= ::write(output, buffer.data(), size_t(qMin<qint64>(left, qint64(buffer.size()))));
                ::close(output);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return timer.nsecsElapsed() / 1e9;
}

void printFigures(const char *name, const BenchFigures &figures, int files)
{
    std::printf("%-26s median %.3f s (%.3f ms a file)   best %.3f s\n", name, figures.median(),
                figures.median() * 1000 / files, figures.best());
}

// A build of the converter, timed in every round.
struct Converter
{
    Converter(const char *name, const QString &program, bool confined)
        : name(name), program(program), confined(confined) {}

    const char *name;
    QString program;
    bool confined;
    BenchFigures wall, cpu, kernel, faults;
    Run last;
};

void printConverter(const Converter &converter, int files)
{
    printFigures(converter.name, converter.wall, files);
    std::printf("%-26s median %.3f ms a file      best %.3f ms; in the kernel %.0f %%; %.0f page faults a file\n",
                "  processor time", converter.cpu.median() * 1000 / files, converter.cpu.best() * 1000 / files,
                100 * converter.kernel.median() / converter.cpu.median(), converter.faults.median() / files);
}

}

// Anything else, --help included, would otherwise start a run of minutes.
static int usage()
{
    std::fputs("usage: bench_batch [--files N] [--jobs N] [--rounds N] [--scans N] [--sweeps N]\n"
               "                   [--recording PATH] [--before PATH] [--program PATH] [--dir PATH] [--no-peer]\n"
               "       bench_batch --generate DIR COUNT\n", stderr);
    return 2;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int files = 1000;
    int jobs = 2;
    int rounds = 3;
    qint64 scans = 20000;
    int sweeps = 10;
    bool peer = true;
    QString program = STELVAR_CONVERT_PROGRAM;
    QString before;
    QString recording;
    QString dir = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    for (int i = 1; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--generate" && i + 2 < arguments.size()) {
            generate(arguments[i + 1], arguments[i + 2].toInt(), scans, sweeps);
            return 0;
        }
        if (arguments[i] == "--files" && hasValue)
            files = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--jobs" && hasValue)
            jobs = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--rounds" && hasValue)
            rounds = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--scans" && hasValue)
            scans = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--sweeps" && hasValue)
            sweeps = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--recording" && hasValue)
            recording = arguments[++i];
        else if (arguments[i] == "--before" && hasValue)
            before = arguments[++i];
        else if (arguments[i] == "--dir" && hasValue)
            dir = arguments[++i];
        else if (arguments[i] == "--program" && hasValue)
            program = arguments[++i];
        else if (arguments[i] == "--no-peer")
            peer = false;
        else
            return usage();
    }
    peer = peer && QProcess::execute(python, {"-c", "import numpy, h5py"}) == 0;
    QTemporaryDir work(dir + "/bench_batch-XXXXXX");
    // Without it every path below would be empty, and removing the output
    // folder would remove the current directory.
    if (!work.isValid()) {
        std::fprintf(stderr, "bench_batch: cannot make a folder in %s\n", qUtf8Printable(dir));
        return 1;
    }
    const QString in = work.filePath("in");
    const QString out = work.filePath("out");

    if (recording.isEmpty())
        std::printf("generating %d recordings of 1 channel, %d sweep(s) of %lld scans...\n", files, sweeps, scans);
    else
        std::printf("copying %s %d times...\n", qPrintable(recording), files);
    Batch batch;
    batch.inputs = generate(in, files, scans, sweeps, recording);
    qint64 inputBytes = 0;
    for (const QString &input : qAsConst(batch.inputs))
        inputBytes += QFileInfo(in + '/' + input).size();

    std::vector<Converter> converters{{"stelvar-convert", program, true}, {"same, --no-sandbox", program, false}};
    if (!before.isEmpty())
        converters.emplace_back("before (--before)", before, true);
    BenchFigures peers, floors;
    QVector<QByteArray> hashes;
    bool converted = true;
    bool identical = true;
    for (int round = 0; round < rounds; ++round) {
        for (Converter &converter : converters) {
            sync();
            converter.last = convertAll(converter.program, in, out, jobs, converter.confined);
            converted = converted && converter.last.wall > 0;
            converter.wall.add(converter.last.wall);
            converter.cpu.add(converter.last.cpu);
            converter.kernel.add(converter.last.kernel);
            converter.faults.add(converter.last.faults);
            for (int i = 0; round == 0 && &converter == &converters.front() && i < batch.inputs.size(); ++i) {
                const QString &input = batch.inputs.at(i);
                batch.documentBytes.append(QFileInfo(out + '/' + documentOf(input)).size());
                hashes.append(sha256Of(out + '/' + documentOf(input)));
            }
            for (int i = 0; round == 0 && &converter != &converters.front() && i < batch.inputs.size(); ++i)
                identical = identical && sha256Of(out + '/' + documentOf(batch.inputs.at(i))) == hashes.at(i);
            QDir(out).removeRecursively();
        }
        sync();
        QDir().mkpath(out);
        floors.add(ioFloor(in, out, batch, jobs));
        QDir(out).removeRecursively();
        if (peer) {
            sync();
            peers.add(runPeer(in, out, batch, jobs));
            for (int i = 0; round == 0 && i < batch.inputs.size(); ++i)
                identical = identical && sha256Of(out + '/' + documentOf(batch.inputs.at(i))) == hashes.at(i);
            QDir(out).removeRecursively();
        }
    }

    qint64 outputBytes = 0;
    for (qint64 bytes : qAsConst(batch.documentBytes))
        outputBytes += bytes;
    const Converter &ours = converters.front();
    std::printf("converted: %s; documents of every run %s\n", converted ? "yes" : "NO",
                identical ? "byte-identical" : "DIFFER");
    std::printf("%d files: %.1f KB each in, %.1f KB each out, in %s; %d jobs, %d rounds\n", files,
                inputBytes / 1024.0 / files, outputBytes / 1024.0 / files, qPrintable(dir), jobs, rounds);
    std::printf("%s\n", qPrintable(MachineKind::probe().describe()));
    for (const Converter &converter : converters)
        printConverter(converter, files);
    const BenchFigures &unconfined = converters.at(1).cpu;
    std::printf("the box's processor time: median %.3f ms a file, best %.3f ms (target <= 0.3)\n",
                (ours.cpu.median() - unconfined.median()) * 1000 / files,
                (ours.cpu.best() - unconfined.best()) * 1000 / files);
    if (converters.size() > 2) {
        const BenchFigures &older = converters.back().cpu;
        std::printf("processor time / before's: median %.2f, best %.2f (target <= 1)\n",
                    ours.cpu.median() / older.median(), ours.cpu.best() / older.best());
    }
    std::printf("front end resident: %lld KB a quarter in, %lld KB at the end, peak %lld KB\n",
                ours.last.earlyKilobytes, ours.last.lateKilobytes, ours.last.peakKilobytes);
    printFigures("floor (read + write)", floors, files);
    std::printf("ratio conversion / floor: median %.2f, best %.2f (target <= 2)\n",
                ours.wall.median() / floors.median(), ours.wall.best() / floors.best());
    if (peer) {
        printFigures("NumPy/h5py peer", peers, files);
        std::printf("peer / conversion: median %.2f, best %.2f (target >= 2.5)\n",
                    peers.median() / ours.wall.median(), peers.best() / ours.wall.best());
    } else {
        std::printf("NumPy/h5py peer not run (python3 with numpy and h5py not found, or --no-peer)\n");
    }
    return converted && identical ? 0 : 1;
}
