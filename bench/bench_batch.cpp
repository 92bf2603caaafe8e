// Converts a batch of small generated recordings with stelvar-convert -j N and
// prints its time beside the NumPy/h5py peer (convert_peer.py) run as N
// processes, whose documents must be byte-identical, and beside the I/O floor:
// N threads that read every recording's bytes once and write as many bytes as
// its document holds. The phases alternate over several rounds.
//
// Usage: bench_batch [--files N] [--jobs N] [--rounds N] [--scans N] [--dir PATH] [--no-peer]
//        bench_batch --generate DIR COUNT   (the recordings only, in nested folders)
//        --program PATH times another stelvar-convert, an older build say, against the same figures.
#include "BenchFigures.h"
#include "BenchRecording.h"

#include <fcntl.h>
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

QStringList generate(const QString &dir, int count, qint64 scans)
{
    QStringList inputs;
    BenchRecording recording;
    recording.channels = 1;
    recording.scans = scans;
    for (int i = 0; i < count; ++i) {
        inputs.append(relativePath(i));
        QDir().mkpath(QFileInfo(dir + '/' + inputs.last()).path());
        recording.seed = quint32(i) * 7919u;
        recording.generate(dir + '/' + inputs.last());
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

double convertAll(const QString &program, const QString &in, const QString &out, int jobs)
{
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute(program,
                                       {"--quiet", "--jobs", QString::number(jobs), "--output-dir", out, in});
    return code == 0 ? timer.nsecsElapsed() / 1e9 : -1;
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
    std::printf("%-24s median %.3f s (%.2f ms a file)   best %.3f s\n", name, figures.median(),
                figures.median() * 1000 / files, figures.best());
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int files = 1000;
    int jobs = 2;
    int rounds = 3;
    qint64 scans = 20000;
    bool peer = true;
    QString program = STELVAR_CONVERT_PROGRAM;
    QString dir = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    for (int i = 1; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--generate" && i + 2 < arguments.size()) {
            generate(arguments[i + 1], arguments[i + 2].toInt(), scans);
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
        else if (arguments[i] == "--dir" && hasValue)
            dir = arguments[++i];
        else if (arguments[i] == "--program" && hasValue)
            program = arguments[++i];
        else if (arguments[i] == "--no-peer")
            peer = false;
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

    std::printf("generating %d recordings of 1 channel, 10 sweeps of %lld scans...\n", files, scans);
    Batch batch;
    batch.inputs = generate(in, files, scans);
    qint64 inputBytes = 0;
    for (const QString &input : qAsConst(batch.inputs))
        inputBytes += QFileInfo(in + '/' + input).size();

    BenchFigures ours, peers, floors;
    QVector<QByteArray> hashes;
    bool converted = true;
    bool identical = true;
    for (int round = 0; round < rounds; ++round) {
        sync();
        const double seconds = convertAll(program, in, out, jobs);
        converted = converted && seconds > 0;
        ours.add(seconds);
        if (round == 0) {
            for (const QString &input : qAsConst(batch.inputs)) {
                batch.documentBytes.append(QFileInfo(out + '/' + documentOf(input)).size());
                if (peer)
                    hashes.append(sha256Of(out + '/' + documentOf(input)));
            }
        }
        QDir(out).removeRecursively();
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
    std::printf("converted: %s\n", converted ? "yes" : "NO");
    std::printf("%d files: %.1f KB each in, %.1f KB each out, in %s; %d jobs, %d rounds\n", files,
                inputBytes / 1024.0 / files, outputBytes / 1024.0 / files, qPrintable(dir), jobs, rounds);
    printFigures("stelvar-convert", ours, files);
    printFigures("floor (read + write)", floors, files);
    std::printf("ratio conversion / floor: median %.2f, best %.2f (target <= 2)\n",
                ours.median() / floors.median(), ours.best() / floors.best());
    if (peer) {
        printFigures("NumPy/h5py peer", peers, files);
        std::printf("peer / conversion: median %.2f, best %.2f (target >= 2.5); peer's documents %s\n",
                    peers.median() / ours.median(), peers.best() / ours.best(),
                    identical ? "byte-identical" : "DIFFER");
    } else {
        std::printf("NumPy/h5py peer not run (python3 with numpy and h5py not found, or --no-peer)\n");
    }
    return converted && identical ? 0 : 1;
}
