#include "HostileRecordings.h"

#include "Hdf5Fixture.h"
#include "SampleRecording.h"

namespace HostileRecordings {

void writeHeader(Hdf5Fixture &file, double rate, bool coefficients)
{
    SampleRecording header;
    header.version = "1.0.2";
    header.sampleRate = rate;
    header.names = QStringList{"AI0", "AI1"};
    header.units = QStringList{"V", "mV"};
    header.scales = {1.0, 2.0};
    header.coefficients = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    if (!coefficients)
        header.leftOut = QStringList{"AIScalingCoefficients"};
    header.writeHeader(file);
}

void hugeSweepOneChunk(const QString &path, int log2Scans)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.sparseInt16s("/sweep_0001/analogScans", {2, hsize_t(1) << log2Scans}, {2, 4096});
    file.int16Block("/sweep_0001/analogScans", {0, 0}, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
}

void hardLinkedSweeps(const QString &path, int links)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.int16s("/sweep_0001/analogScans", {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 2; i <= links + 1; ++i)
        file.hardLink(qPrintable(QString("/sweep_%1").arg(i, 4, 10, QChar('0'))), "/sweep_0001");
}

void zipBomb(const QString &path, int inflatedBytes)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.sparseInt16s("/sweep_0001/analogScans", {2, 2048}, {2, 1024}, 0, true);
    // Without qCompress's own four bytes of length, a zlib stream.
    const QByteArray bomb = qCompress(QByteArray(inflatedBytes, '\0'), 9).mid(4);
    file.rawChunk("/sweep_0001/analogScans", {0, 0}, bomb);
    file.rawChunk("/sweep_0001/analogScans", {0, 1024}, bomb);
}

void hugeChunk(const QString &path)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.sparseInt16s("/sweep_0001/analogScans", {2, hsize_t(1) << 28}, {2, hsize_t(1) << 27}, 0, true);
}

void manySweeps(const QString &path, int count)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    for (int i = 1; i <= count; ++i) {
        file.int16s(qPrintable(QString("/sweep_%1/analogScans").arg(i, 5, 10, QChar('0'))), {2, 4},
                    {1, 2, 3, 4, 5, 6, 7, 8});
    }
}

void tinyChunks(const QString &path, int scans)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.chunkedInt16s("/sweep_0001/analogScans", {2, hsize_t(scans)},
                       std::vector<qint16>(2 * size_t(scans), 3), {1, 1}, false);
}

} // namespace HostileRecordings
