/*
 * Builds HDF5 recordings with known contents through Hdf5Fixture, the header tables first and then
 * one dataset per sweep; the ramp writer only prepares samples and hands them to the one-channel
 * writer, while the two-channel writer lays out a header of its own.
 */
#include "TestRecordings.h"

#include "Hdf5Fixture.h"

namespace {
// Indexes count from 0 but paths from 1, padded to at least four digits: index 0 gives
// /sweep_0001/analogScans.
QByteArray sweepPath(int index)
{
    return QString("/sweep_%1/analogScans").arg(index + 1, 4, 10, QChar('0')).toUtf8();
}
}

void writeSmallRecording(const QString &path, const QVector<std::vector<qint16>> &sweeps,
                         const QVector<bool> &floatSweeps)
{
    Hdf5Fixture file(path);
    file.fixedStrings("/header/VersionString", {1}, {"0.99"}, 4);
    file.doubles("/header/AcquisitionSampleRate", {1, 1}, {10000.0});
    file.fixedStrings("/header/AIChannelNames", {1}, {"Vm"}, 2);
    file.fixedStrings("/header/AIChannelUnits", {1}, {"mV"}, 2);
    file.doubles("/header/AIChannelScales", {1, 1}, {2.0});
    file.doubles("/header/AIScalingCoefficients", {1, 2}, {0.0, 1.0});
    for (int s = 0; s < sweeps.size(); ++s) {
        const std::vector<qint16> &samples = sweeps.at(s);
        // The flags may be fewer than the sweeps: a sweep past their end is stored as 16-bit
        // integers.
        if (s < floatSweeps.size() && floatSweeps.at(s))
            file.doubles(sweepPath(s), {1, samples.size()}, std::vector<double>(samples.begin(), samples.end()));
        else
            file.int16s(sweepPath(s), {1, samples.size()}, samples);
    }
}

void writeRampRecording(const QString &path, int sweepCount, size_t scans)
{
    std::vector<qint16> ramp(scans);
    // The cast wraps past 32767: sample 32768 becomes -32768.
    for (size_t i = 0; i < scans; ++i)
        ramp[i] = qint16(i);
    writeSmallRecording(path, QVector<std::vector<qint16>>(sweepCount, ramp));
}

void writeTwoChannelRecording(const QString &path, int sweepCount, int scans)
{
    Hdf5Fixture file(path);
    file.fixedStrings("/header/VersionString", {1}, {"0.99"}, 4);
    file.doubles("/header/AcquisitionSampleRate", {1, 1}, {20000.0});
    file.fixedStrings("/header/AIChannelNames", {2}, {"Vm", "Im"}, 2);
    file.fixedStrings("/header/AIChannelUnits", {2}, {"mV", "pA"}, 2);
    file.doubles("/header/AIChannelScales", {2, 1}, {2.0, 0.5});
    file.doubles("/header/AIScalingCoefficients", {2, 2}, {0.0, 1.0, 0.25, 1.0});
    std::vector<qint16> samples(size_t(2) * size_t(scans));
    // One channel's row follows the other: with 3 scans, Vm gets 0, 7, 14 and Im 21, 28, 35. Index
    // 4682 is the first to wrap, to -32762.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(i * 7);
    for (int s = 0; s < sweepCount; ++s)
        file.int16s(sweepPath(s), {2, hsize_t(scans)}, samples);
}
