/*
 * Builds synthetic recordings in HDF5 for the benchmarks and times a bare read of them. The size
 * settings fix the scans per sweep, and the writers, the description and the read buffer all take
 * their dimensions from that one figure. Samples come from a multiplicative hash of their position
 * plus the seed, so the same settings give the same samples again. A file gets its header first,
 * then the analog sweeps, then any digital ones.
 */
#include "BenchRecording.h"

#include "Hdf5Fixture.h"
#include "SampleRecording.h"

#include <hdf5.h>

#include <QElapsedTimer>
#include <QVector>

#include <vector>

namespace {

const hsize_t scansPerChunk = 20000;

// Sweeps count from 0 in the code and from 1 in the file: sweep 0 gives "/sweep_0001/analogScans".
QByteArray sweepPath(int sweep, const char *dataSet = "analogScans")
{
    return QString("/sweep_%1/%2").arg(sweep + 1, 4, 10, QChar('0')).arg(dataSet).toUtf8();
}

SampleRecording headerOf(const BenchRecording &recording)
{
    SampleRecording header;
    header.version = "0.99";
    for (int c = 0; c < recording.channels; ++c) {
        header.names.append(QString("AI%1").arg(c));
        header.units.append("mV");
        header.scales.append(0.1);
        header.coefficients.append({0.001 * c, 3.0517578125e-4, 1e-12, 1e-16});
    }
    if (recording.digital) {
        for (int line = 0; line < BenchRecording::lines; ++line) {
            header.lineNames.append(QString("P0.%1").arg(line));
            header.lineActive.append(1);
        }
    }
    return header;
}

// Whole sweeps are stored plainly, or deflated in chunks of one row by 1M scans.
std::vector<hsize_t> wholeSweepChunk(hsize_t scans, bool deflate)
{
    // HDF5 refuses a chunk larger than a data set of fixed size, hence the minimum: 20000 scans
    // give chunks of 1 by 20000.
    return deflate ? std::vector<hsize_t>{1, qMin<hsize_t>(scans, 1 << 20)} : std::vector<hsize_t>();
}

// Every pattern of the 8 lines, in no order a cache could exploit; stored
// like the samples.
void writeDigitalScans(Hdf5Fixture &file, int sweep, hsize_t scans, bool deflate)
{
    // Each value keeps bits 24 to 31 of the product, so it fits the stored byte: scan 1 gives
    // 0x9E, scan 2 gives 0x3C.
    std::vector<quint32> values(scans);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = quint8((k * 2654435761u) >> 24);
    file.unsignedInts(sweepPath(sweep, "digitalScans"), {1, scans}, values, H5T_STD_U8LE,
                      wholeSweepChunk(scans, deflate), deflate);
}

// Samples that visit every 16-bit value, in no order a cache could exploit.
void fill(std::vector<qint16> &samples, size_t first, quint32 seed)
{
    // Only the sum of first, k and seed matters, so a sweep filled in pieces equals one filled at
    // once, and another seed shifts the same sequence.
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = qint16(((first + k + seed) * 2654435761u) >> 16);
}

void writeWholeSweeps(Hdf5Fixture &file, const BenchRecording &recording)
{
    const hsize_t scans = hsize_t(recording.scansPerSweep());
    std::vector<qint16> samples(size_t(recording.channels) * scans);
    // Filled once, so every sweep of a recording holds the same samples.
    fill(samples, 0, recording.seed);
    const std::vector<hsize_t> dims{hsize_t(recording.channels), scans};
    for (int s = 0; s < recording.sweeps(); ++s) {
        if (recording.deflate)
            file.chunkedInt16s(sweepPath(s), dims, samples, wholeSweepChunk(scans, true), true);
        else
            file.int16s(sweepPath(s), dims, samples);
    }
}

// One sweep grown as a continuous acquisition grows it, chunk after chunk.
void appendSweep(Hdf5Fixture &file, const BenchRecording &recording)
{
    const hsize_t scans = hsize_t(recording.scansPerSweep());
    const hsize_t rows = hsize_t(recording.channels);
    file.growingInt16s(sweepPath(0), rows, scansPerChunk, recording.deflate);
    std::vector<qint16> samples;
    for (hsize_t done = 0; done < scans; done += scansPerChunk) {
        // The last piece may be shorter: 50000 scans of 8 channels go in as 160000, 160000 and
        // 80000 samples.
        samples.resize(size_t(rows * qMin(scansPerChunk, scans - done)));
        fill(samples, size_t(rows * done), recording.seed);
        file.appendInt16s(sweepPath(0), samples);
    }
}

}

qint64 BenchRecording::scansPerSweep() const
{
    // A set scan count wins over megabytes. The division rounds down: 1024 MB over 8 channels and
    // 10 sweeps gives 6710886 scans, 64 bytes short in all.
    return scans > 0 ? scans : megabytes * 1024 * 1024 / (2 * channels * sweeps());
}

double BenchRecording::rawBytes() const
{
    // Counts the analog samples only, before any deflate.
    return 2.0 * channels * sweeps() * scansPerSweep();
}

QString BenchRecording::description() const
{
    return QString("%1 MB of samples (%2 channels, %3 sweep(s) of %4 scans%5%6%7)")
            .arg(rawBytes() / 1024 / 1024, 0, 'f', scans > 0 ? 2 : 0).arg(channels).arg(sweeps()).arg(scansPerSweep())
            .arg(singleSweep ? ", appended in chunks of 20000 scans" : "")
            .arg(deflate ? ", deflate" : "")
            .arg(digital ? ", 8 digital lines" : "");
}

void BenchRecording::generate(const QString &path) const
{
    Hdf5Fixture file(path);
    headerOf(*this).writeHeader(file);
    if (singleSweep)
        appendSweep(file, *this);
    else
        writeWholeSweeps(file, *this);
    if (digital) {
        for (int s = 0; s < sweeps(); ++s)
            writeDigitalScans(file, s, hsize_t(scansPerSweep()), deflate);
    }
}

double BenchRecording::readAll(const QString &path) const
{
    // One buffer for every call, made and touched before the first clock
    // starts: the floor is the read alone, whatever the allocator does.
    buffer.resize(size_t(channels) * size_t(scansPerSweep()));
    QElapsedTimer timer;
    timer.start();
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (int s = 0; s < sweeps(); ++s) {
        const hid_t set = H5Dopen2(file, sweepPath(s).constData(), H5P_DEFAULT);
        // Reads the whole data set, so the file must have the channels and scans set here, from
        // which the buffer was sized. Each sweep overwrites the one before.
        H5Dread(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        H5Dclose(set);
    }
    H5Fclose(file);
    return timer.nsecsElapsed() / 1e9;
}
