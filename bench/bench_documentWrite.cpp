#include "document/StelvarDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Writes one data column of a document and, in the same run, the same number
// of bytes with one plain write, and compares the two: into the system's file
// cache, and on Unix also through to the disk.
//
// Usage: bench_documentWrite [value count] [folder]

namespace {

bool writeColumn(const QString &path, const QVector<double> &values)
{
    StelvarDocument document;
    if (!document.open(path))
        return false;
    document.writeDataColumn(values.size(), QStringLiteral("Vm (mV)"), values.constData());
    return document.close();
}

bool writePlain(const QString &path, const QVector<double> &values)
{
    const qint64 size = qint64(values.size()) * qint64(sizeof(double));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(reinterpret_cast<const char *>(values.constData()), size) != size)
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

#ifdef Q_OS_UNIX
// Returns once the file's bytes are on the disk.
bool syncToDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fsync(file.handle()) == 0;
}

// Lets the file system finish a removal, which would otherwise be paid for
// by the next timed write.
void settleRemoval()
{
    ::sync();
}
#endif

// Seconds taken by write, or a negative number when it failed.
double timed(const std::function<bool()> &write)
{
    QElapsedTimer timer;
    timer.start();
    if (!write())
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The two writes alternate and each keeps its best round, so that neither
// profits alone from a quiet moment of the machine. finish runs on each
// written file within the timing, afterRemoval after each file is removed.
bool compare(const QTemporaryDir &dir, const QVector<double> &values, int rounds,
             const std::function<bool(const QString &)> &finish,
             const std::function<void()> &afterRemoval,
             double *columnSeconds, double *plainSeconds)
{
    const QString columnPath = dir.filePath(QStringLiteral("column.stlv"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));
    *columnSeconds = std::numeric_limits<double>::infinity();
    *plainSeconds = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        const double column = timed([&] {
            return writeColumn(columnPath, values) && finish(columnPath);
        });
        QFile::remove(columnPath);
        afterRemoval();
        const double plain = timed([&] {
            return writePlain(plainPath, values) && finish(plainPath);
        });
        QFile::remove(plainPath);
        afterRemoval();
        if (column < 0 || plain < 0) {
            std::fprintf(stderr, "Writing into %s failed\n", qPrintable(dir.path()));
            return false;
        }
        *columnSeconds = std::min(*columnSeconds, column);
        *plainSeconds = std::min(*plainSeconds, plain);
    }
    return true;
}

void printComparison(qint64 bytes, double columnSeconds, double plainSeconds)
{
    std::printf("  data column  %8.3f s  %8.1f MB/s\n", columnSeconds, bytes / 1e6 / columnSeconds);
    std::printf("  plain write  %8.3f s  %8.1f MB/s\n", plainSeconds, bytes / 1e6 / plainSeconds);
    std::printf("  ratio        %8.3f    (target <= 1.3)\n", columnSeconds / plainSeconds);
}

} // namespace

int main(int argc, char *argv[])
{
    qlonglong count = 100000000;
    if (argc > 1) {
        bool ok = false;
        count = QByteArray(argv[1]).toLongLong(&ok);
        if (!ok || count < 1 || count > INT_MAX) {
            std::fprintf(stderr, "Usage: %s [value count, 1 to %d] [folder]\n", argv[0], INT_MAX);
            return 2;
        }
    }
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();

    QTemporaryDir dir(folder + QStringLiteral("/bench_documentWrite-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary folder in %s\n", qPrintable(folder));
        return 1;
    }

    QVector<double> values(static_cast<int>(count));
    for (int i = 0; i < values.size(); ++i)
        values[i] = (i % 20000) * 0.003125 - 31.25;

    const qint64 bytes = qint64(count) * qint64(sizeof(double));
    std::printf("%lld values, %.1f MB, in %s\n", count, bytes / 1e6, qPrintable(folder));

    double columnSeconds;
    double plainSeconds;
    const int cacheRounds = 5;
    if (!compare(dir, values, cacheRounds, [](const QString &) { return true; }, [] {},
                 &columnSeconds, &plainSeconds))
        return 1;
    std::printf("Into the file cache, best of %d rounds:\n", cacheRounds);
    printComparison(bytes, columnSeconds, plainSeconds);

#ifdef Q_OS_UNIX
    const int diskRounds = 3;
    if (!compare(dir, values, diskRounds, syncToDisk, settleRemoval,
                 &columnSeconds, &plainSeconds))
        return 1;
    std::printf("Through to the disk, best of %d rounds:\n", diskRounds);
    printComparison(bytes, columnSeconds, plainSeconds);
#endif
    return 0;
}
