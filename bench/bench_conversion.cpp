// Converts a generated WaveSurfer-like recording with the real conversion code
// and prints wall time, throughput and peak memory beside two baselines
// measured in the same run: one plain HDF5 read per sweep, and plain buffered
// writes of as many bytes as the document holds.
//
// Usage: bench_conversion [--megabytes N] [--deflate] [--rounds N] [--dir PATH]
#include "conversion/ConversionEngine.h"

#include <hdf5.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const int channels = 8;
const int sweeps = 10;

QString sweepPath(int sweep)
{
    return QString("/sweep_%1/analogScans").arg(sweep + 1, 4, 10, QChar('0'));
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

// A flat-layout recording of 8 channels and 10 sweeps with 4 coefficients.
void generate(const QString &path, hsize_t scans, bool deflate)
{
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    H5Gclose(H5Gcreate2(file, "/header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    writeFixedStrings(file, "/header/VersionString", {"0.99"}, 4);
    writeDoubles(file, "/header/AcquisitionSampleRate", 1, 1, {20000.0});
    writeFixedStrings(file, "/header/AIChannelNames", {"AI0", "AI1", "AI2", "AI3", "AI4", "AI5", "AI6", "AI7"}, 3);
    writeFixedStrings(file, "/header/AIChannelUnits", std::vector<const char *>(channels, "mV"), 2);
    writeDoubles(file, "/header/AIChannelScales", channels, 1, std::vector<double>(channels, 0.1));
    std::vector<double> coefficients;
    for (int c = 0; c < channels; ++c)
        coefficients.insert(coefficients.end(), {0.001 * c, 3.0517578125e-4, 1e-12, 1e-16});
    writeDoubles(file, "/header/AIScalingCoefficients", channels, 4, coefficients);

    std::vector<qint16> samples(size_t(channels) * scans);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = qint16((k * 2654435761u) >> 16);
    const hsize_t dims[2] = {hsize_t(channels), scans};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    if (deflate) {
        const hsize_t chunk[2] = {1, qMin<hsize_t>(scans, 1 << 20)};
        H5Pset_chunk(creation, 2, chunk);
        H5Pset_deflate(creation, 1);
    }
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    for (int s = 0; s < sweeps; ++s) {
        const QByteArray name = sweepPath(s).toUtf8();
        const hid_t set = H5Dcreate2(file, name.constData(), H5T_STD_I16LE, space, links, creation, H5P_DEFAULT);
        H5Dwrite(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, samples.data());
        H5Dclose(set);
    }
    H5Pclose(links);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
}

double readBaseline(const QString &path, hsize_t scans)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<qint16> buffer(size_t(channels) * scans);
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (int s = 0; s < sweeps; ++s) {
        const hid_t set = H5Dopen2(file, sweepPath(s).toUtf8().constData(), H5P_DEFAULT);
        H5Dread(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        H5Dclose(set);
    }
    H5Fclose(file);
    return timer.nsecsElapsed() / 1e9;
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

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    qint64 megabytes = 1024;
    bool deflate = false;
    int rounds = 3;
    QString dir = QDir::tempPath();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--megabytes" && i + 1 < arguments.size())
            megabytes = arguments[++i].toLongLong();
        else if (arguments[i] == "--rounds" && i + 1 < arguments.size())
            rounds = qMax(1, arguments[++i].toInt());
        else if (arguments[i] == "--deflate")
            deflate = true;
        else if (arguments[i] == "--dir" && i + 1 < arguments.size())
            dir = arguments[++i];
    }
    QTemporaryDir work(dir + "/bench_conversion-XXXXXX");
    const hsize_t scans = hsize_t(megabytes) * 1024 * 1024 / (2 * channels * sweeps);
    const QString input = work.filePath("recording.h5");
    const QString output = work.filePath("recording.stlv");

    std::printf("generating %lld MB of raw samples (%d channels, %d sweeps of %llu scans%s)...\n",
                megabytes, channels, sweeps, static_cast<unsigned long long>(scans),
                deflate ? ", deflate" : "");
    generate(input, scans, deflate);
    const double rawBytes = double(channels) * sweeps * scans * 2;
    const qint64 inputBytes = QFileInfo(input).size();

    // Warm the page cache so that every figure is measured alike.
    readBaseline(input, scans);
    const double peakBefore = peakResidentMegabytes();

    // The phases alternate over several rounds and the best time of each is
    // kept: a phase must not pay for the writeback or the freeing of blocks
    // that an earlier one left behind.
    ConversionEngine converter;
    bool converted = true;
    qint64 outputBytes = 0;
    double conversion = 1e300, read = 1e300, write = 1e300;
    for (int round = 0; round < rounds; ++round) {
        sync();
        QElapsedTimer timer;
        timer.start();
        converted = converter.convert(input) == ConversionEngine::Outcome::Converted && converted;
        conversion = qMin(conversion, timer.nsecsElapsed() / 1e9);
        outputBytes = QFileInfo(output).size();
        QFile::remove(output);
        sync();
        read = qMin(read, readBaseline(input, scans));
        write = qMin(write, writeBaseline(output, outputBytes));
        QFile::remove(output);
    }
    const double peak = peakResidentMegabytes();

    const double megabyte = 1024.0 * 1024.0;
    const double sweepSamples = double(channels) * scans;
    std::printf("converted: %s\n", converted ? "yes" : "NO");
    std::printf("input  %.1f MB on disk (%.1f MB raw samples), output %.1f MB\n",
                inputBytes / megabyte, rawBytes / megabyte, outputBytes / megabyte);
    std::printf("best of %d rounds\n", rounds);
    std::printf("conversion   %.3f s   input %.1f MB/s   output %.1f MB/s\n", conversion,
                rawBytes / megabyte / conversion, outputBytes / megabyte / conversion);
    std::printf("read  baseline %.3f s (one HDF5 read per sweep)\n", read);
    std::printf("write baseline %.3f s (plain buffered writes)\n", write);
    std::printf("ratio conversion / (read + write) = %.2f (target <= 1.3)\n", conversion / (read + write));
    std::printf("peak resident %.1f MB (%.1f MB before converting); target <= %.1f MB"
                " (12 bytes x %.0f samples of the largest sweep + 64 MB)\n",
                peak, peakBefore, (12 * sweepSamples) / megabyte + 64, sweepSamples);
    return converted ? 0 : 1;
}
