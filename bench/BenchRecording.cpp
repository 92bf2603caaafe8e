#include "BenchRecording.h"

#include <hdf5.h>

#include <QElapsedTimer>
#include <QVector>

#include <vector>

namespace {

const hsize_t scansPerChunk = 20000;

QByteArray sweepPath(int sweep, const char *dataSet = "analogScans")
{
    return QString("/sweep_%1/%2").arg(sweep + 1, 4, 10, QChar('0')).arg(dataSet).toUtf8();
}

void writeFixedStrings(hid_t file, const char *path, const std::vector<const char *> &values, size_t size)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    std::vector<char> buffer(values.size() * size, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        qstrncpy(buffer.data() + i * size, values[i], uint(size));
    const hsize_t count = values.size();
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t set = H5Dcreate2(file, path, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    H5Dclose(set);
    H5Sclose(space);
    H5Tclose(type);
}

void writeDoubles(hid_t file, const char *path, hsize_t rows, hsize_t columns, const std::vector<double> &values)
{
    const hsize_t dims[2] = {rows, columns};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t set = H5Dcreate2(file, path, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(set);
    H5Sclose(space);
}

void writeHeader(hid_t file, int channels)
{
    const std::vector<const char *> names{"AI0", "AI1", "AI2", "AI3", "AI4", "AI5", "AI6", "AI7"};
    H5Gclose(H5Gcreate2(file, "/header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    writeFixedStrings(file, "/header/VersionString", {"0.99"}, 4);
    writeDoubles(file, "/header/AcquisitionSampleRate", 1, 1, {20000.0});
    writeFixedStrings(file, "/header/AIChannelNames", {names.begin(), names.begin() + channels}, 3);
    writeFixedStrings(file, "/header/AIChannelUnits", std::vector<const char *>(channels, "mV"), 2);
    writeDoubles(file, "/header/AIChannelScales", channels, 1, std::vector<double>(channels, 0.1));
    std::vector<double> coefficients;
    for (int c = 0; c < channels; ++c)
        coefficients.insert(coefficients.end(), {0.001 * c, 3.0517578125e-4, 1e-12, 1e-16});
    writeDoubles(file, "/header/AIScalingCoefficients", channels, 4, coefficients);
}

// Whole sweeps are stored plainly, or deflated in chunks of one row by 1M scans.
hid_t wholeSweepCreation(hsize_t scans, bool deflate)
{
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    if (deflate) {
        const hsize_t chunk[2] = {1, qMin<hsize_t>(scans, 1 << 20)};
        H5Pset_chunk(creation, 2, chunk);
        H5Pset_deflate(creation, 1);
    }
    return creation;
}

void writeDigitalHeader(hid_t file)
{
    const int lines = BenchRecording::lines;
    writeFixedStrings(file, "/header/DIChannelNames", {"P0.0", "P0.1", "P0.2", "P0.3", "P0.4", "P0.5", "P0.6", "P0.7"}, 4);
    writeDoubles(file, "/header/IsDIChannelActive", lines, 1, std::vector<double>(lines, 1.0));
}

// Every pattern of the 8 lines, in no order a cache could exploit; stored
// like the samples.
void writeDigitalScans(hid_t file, int sweep, hsize_t scans, bool deflate)
{
    std::vector<quint8> values(scans);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = quint8((k * 2654435761u) >> 24);
    const hsize_t dims[2] = {1, scans};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t creation = wholeSweepCreation(scans, deflate);
    const hid_t set = H5Dcreate2(file, sweepPath(sweep, "digitalScans").constData(), H5T_STD_U8LE, space,
                                 H5P_DEFAULT, creation, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
}

// Samples that visit every 16-bit value, in no order a cache could exploit.
void fill(std::vector<qint16> &samples, size_t first, quint32 seed)
{
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = qint16(((first + k + seed) * 2654435761u) >> 16);
}

// Sweeps written whole, stored plainly or deflated in chunks of one channel.
void writeWholeSweeps(hid_t file, const BenchRecording &recording)
{
    const hsize_t scans = hsize_t(recording.scansPerSweep());
    std::vector<qint16> samples(size_t(recording.channels) * scans);
    fill(samples, 0, recording.seed);
    const hsize_t dims[2] = {hsize_t(recording.channels), scans};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t creation = wholeSweepCreation(scans, recording.deflate);
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    for (int s = 0; s < recording.sweeps(); ++s) {
        const hid_t set = H5Dcreate2(file, sweepPath(s).constData(), H5T_STD_I16LE, space, links, creation, H5P_DEFAULT);
        H5Dwrite(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, samples.data());
        H5Dclose(set);
    }
    H5Pclose(links);
    H5Pclose(creation);
    H5Sclose(space);
}

// One sweep grown as a continuous acquisition grows it, chunk after chunk.
void appendSweep(hid_t file, const BenchRecording &recording)
{
    const hsize_t scans = hsize_t(recording.scansPerSweep());
    const hsize_t rows = hsize_t(recording.channels);
    const hsize_t start[2] = {rows, 0};
    const hsize_t unlimited[2] = {rows, H5S_UNLIMITED};
    const hid_t space = H5Screate_simple(2, start, unlimited);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[2] = {rows, scansPerChunk};
    H5Pset_chunk(creation, 2, chunk);
    if (recording.deflate)
        H5Pset_deflate(creation, 1);
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    const hid_t set = H5Dcreate2(file, sweepPath(0).constData(), H5T_STD_I16LE, space, links, creation, H5P_DEFAULT);

    std::vector<qint16> samples;
    for (hsize_t done = 0; done < scans; done += scansPerChunk) {
        const hsize_t count[2] = {rows, qMin(scansPerChunk, scans - done)};
        const hsize_t extent[2] = {rows, done + count[1]};
        const hsize_t offset[2] = {0, done};
        samples.resize(size_t(rows * count[1]));
        fill(samples, size_t(rows * done), recording.seed);
        H5Dset_extent(set, extent);
        const hid_t fileSpace = H5Dget_space(set);
        H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, offset, nullptr, count, nullptr);
        const hid_t memorySpace = H5Screate_simple(2, count, nullptr);
        H5Dwrite(set, H5T_NATIVE_INT16, memorySpace, fileSpace, H5P_DEFAULT, samples.data());
        H5Sclose(memorySpace);
        H5Sclose(fileSpace);
    }
    H5Dclose(set);
    H5Pclose(links);
    H5Pclose(creation);
    H5Sclose(space);
}

}

qint64 BenchRecording::scansPerSweep() const
{
    return scans > 0 ? scans : megabytes * 1024 * 1024 / (2 * channels * sweeps());
}

double BenchRecording::rawBytes() const
{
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
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    writeHeader(file, channels);
    if (singleSweep)
        appendSweep(file, *this);
    else
        writeWholeSweeps(file, *this);
    if (digital) {
        writeDigitalHeader(file);
        for (int s = 0; s < sweeps(); ++s)
            writeDigitalScans(file, s, hsize_t(scansPerSweep()), deflate);
    }
    H5Fclose(file);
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
        H5Dread(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        H5Dclose(set);
    }
    H5Fclose(file);
    return timer.nsecsElapsed() / 1e9;
}
