/*
 * Describes a recording in memory, writes it as an HDF5 file in one of three layouts, and works
 * out from the same fields the document bytes expected from it. The static builders and addSweeps
 * fill the description, write turns it into header and sweeps, and expectedDocument streams the
 * columns, traces and channel records. Names, units, scales and coefficients are parallel lists
 * indexed by channel, and lineNames runs parallel to lineActive. Channel and line lists have to be
 * set before addSweeps, which sizes its sweeps by them.
 */
#include "SampleRecording.h"

#include "Hdf5Fixture.h"
#include "ReferenceScaling.h"
#include "document/StelvarFormat.h"

#include <QDataStream>

#include <cmath>

#include <string>
#include <vector>

namespace {

// The rows a sweep stores, one after the other; rows past the channels
// repeat the last one.
std::vector<qint16> storedRows(const SampleRecording::Sweep &sweep)
{
    // With one analog row and rows set to 3, that row is stored three times. Asking for more rows
    // than there are needs at least one to repeat.
    std::vector<qint16> flat;
    const qint64 rows = qMax<qint64>(sweep.rows, sweep.analog.size());
    for (qint64 row = 0; row < rows; ++row) {
        const QVector<qint16> &samples = sweep.analog.at(int(qMin<qint64>(row, sweep.analog.size() - 1)));
        flat.insert(flat.end(), samples.begin(), samples.end());
    }
    return flat;
}

// Units, scales and coefficients, each at its own length, under folder.
void writeTables(Hdf5Fixture &file, const SampleRecording &recording, const QByteArray &folder,
                 const QStringList &tableNames)
{
    // The names must come in the order units, scales, coefficients, since the position picks the
    // data. A name in leftOut skips its table.
    const auto written = [&](int i) { return !recording.leftOut.contains(tableNames.at(i)); };
    if (written(0))
        file.strings(folder + tableNames.at(0).toUtf8(), recording.units);
    if (written(1))
        file.column(folder + tableNames.at(1).toUtf8(), recording.scales);
    if (written(2))
        file.matrix(folder + tableNames.at(2).toUtf8(), recording.coefficients);
}

// Drops a leading prefix letter, so "mV" gives "V" and "pA" gives "A". A unit of one letter stays
// whole, as nothing would be left of it.
QString unitOfChannelRecord(const QString &unit)
{
    if (unit.size() > 1 && QByteArray("EPTGMkmunpf").contains(unit.at(0).toLatin1()))
        return unit.mid(1);
    return unit;
}

// The stream carries no field names or lengths, so the order and width of these values are the
// record itself; the casts to qint32 fix the width. The column counts from the time column at 0,
// the channel from the first analog channel.
void writeTraceRecord(QDataStream &out, int column, int channel)
{
    using namespace StelvarFormat::Trace;
    out << kind << xColumn << qint32(column) << noColumn << noColumn << qint32(channel) << axis;
    for (int i = 0; i < originValues; ++i)
        out << 0.0;
    out << xScale << yScale;
    for (int i = 0; i < marginValues; ++i)
        out << 0.0;
    out << colour << lineStyle << lineWidth << visible << markerStyle << markerSize << connected;
    for (int i = 0; i < spareFields; ++i)
        out << qint32(0);
    out << end;
}

}

void SampleRecording::write(const QString &path) const
{
    Hdf5Fixture file(path);
    writeHeader(file);
    for (int s = 0; s < sweeps.size(); ++s) {
        const Sweep &sweep = sweeps.at(s);
        // Sweeps are numbered from 1 in the file: index 0 becomes "0001".
        const QString number = QString("%1").arg(s + 1, 4, 10, QChar('0'));
        // A sweep without analog rows takes its length from the digital samples.
        const hsize_t scans = hsize_t(sweep.analog.isEmpty() ? sweep.bits.size() : sweep.analog.first().size());
        const hsize_t rows = hsize_t(qMax<qint64>(sweep.rows, sweep.analog.size()));
        // In this layout the sweep is itself a data set rather than a group, so there is no place
        // for digital scans or a timestamp and the rest of the loop is skipped.
        if (layout == Layout::Trial) {
            file.int16s(("/trial_" + number).toUtf8(), {rows, scans}, storedRows(sweep));
            continue;
        }
        const QByteArray group = ("/sweep_" + number).toUtf8();
        if (sweep.storedAsDoubles) {
            // The raw counts change type but not value; no scaling is applied.
            const std::vector<qint16> values = storedRows(sweep);
            file.doubles(group + "/analogScans", {rows, scans}, std::vector<double>(values.begin(), values.end()));
        } else if (!sweep.analog.isEmpty() && sweep.chunk.empty()) {
            file.int16s(group + "/analogScans", {rows, scans}, storedRows(sweep));
        } else if (!sweep.analog.isEmpty()) {
            file.chunkedInt16s(group + "/analogScans", {rows, scans}, storedRows(sweep), sweep.chunk, sweep.deflate);
        }
        if (!sweep.bits.isEmpty() && !sweep.withoutDigitalScans) {
            // One row holds all lines, packed as bits of one integer per scan. Giving a chunk
            // shape also turns on deflate.
            file.unsignedInts(group + "/digitalScans", {1, hsize_t(sweep.bits.size())},
                              std::vector<quint32>(sweep.bits.begin(), sweep.bits.end()), lineType,
                              lineChunk, !lineChunk.empty());
        }
        // With no data set to bring the group into being, it is made on its own, so that the file
        // still has the empty sweep.
        if (sweep.analog.isEmpty() && sweep.withoutDigitalScans)
            file.group(group);
        // A timestamp that is NaN or infinite stands for none, and the data set is left out.
        if (std::isfinite(sweep.timestamp))
            file.doubles(group + "/timestamp", {1, 1}, {sweep.timestamp});
    }
}

void SampleRecording::writeHeader(Hdf5Fixture &file) const
{
    const char *usual = layout == Layout::Flat ? "0.982" : layout == Layout::Grouped ? "1.0.2" : "";
    // An explicit version wins over the usual one of the layout. The Trial layout has no usual
    // version, so unless one is set the file carries no version string.
    const QByteArray versionText = version.isEmpty() ? QByteArray(usual) : version.toUtf8();
    if (!versionText.isEmpty())
        file.fixedStrings("/header/VersionString", {1}, {versionText.toStdString()}, size_t(versionText.size()));
    const QVector<double> active(lineActive.begin(), lineActive.end());
    if (!clockAtRunStart.isEmpty())
        file.doubles("/header/ClockAtRunStart", {hsize_t(clockAtRunStart.size()), 1},
                     std::vector<double>(clockAtRunStart.begin(), clockAtRunStart.end()));
    switch (layout) {
    case Layout::Flat:
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {sampleRate});
        if (names.isEmpty()) {
            // A recording without analog channels lists one, inactive.
            file.strings("/header/AIChannelNames", {"AI9"});
            file.strings("/header/AIChannelUnits", {"V"});
            file.column("/header/AIChannelScales", {1.0});
            file.matrix("/header/AIScalingCoefficients", {{0.0, 1.0}});
            file.column("/header/IsAIChannelActive", {0.0});
        } else {
            file.strings("/header/AIChannelNames", names);
            writeTables(file, *this, "/header/",
                        {"AIChannelUnits", "AIChannelScales", "AIScalingCoefficients"});
        }
        if (!lineNames.isEmpty()) {
            file.strings("/header/DIChannelNames", lineNames);
            file.column("/header/IsDIChannelActive", active);
        }
        break;
    case Layout::Grouped:
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {sampleRate});
        // The stored list of active channels can differ from names, or be missing altogether,
        // while the tables below still follow names.
        if (!leftOut.contains("ActiveChannelNames"))
            file.strings("/header/Acquisition/ActiveChannelNames", activeNames.value_or(names));
        file.strings("/header/Acquisition/AnalogChannelNames", names);
        writeTables(file, *this, "/header/Acquisition/",
                    {"AnalogChannelUnits", "AnalogChannelScales", "AnalogScalingCoefficients"});
        if (!lineNames.isEmpty()) {
            file.strings("/header/Acquisition/DigitalChannelNames", lineNames);
            // Here the flags are one-dimensional, where the flat layout stores them as a column of
            // n x 1.
            file.doubles("/header/Acquisition/IsDigitalChannelActive", {hsize_t(active.size())},
                         std::vector<double>(active.begin(), active.end()));
        }
        break;
    // The tables cover the active channels alone and include no coefficients; analogValue scales
    // this layout by a fixed factor instead.
    case Layout::Trial:
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {sampleRate});
        file.strings("/header/Acquisition/ActiveChannelNames", names);
        file.strings("/header/Acquisition/ActiveChannelUnits", units);
        file.doubles("/header/Acquisition/ActiveChannelScales", {hsize_t(scales.size())},
                     std::vector<double>(scales.begin(), scales.end()));
        break;
    }
}

QStringList SampleRecording::activeLines() const
{
    QStringList active;
    for (int i = 0; i < lineNames.size(); ++i) {
        // A line without an entry in lineActive counts as inactive. The order of the result
        // matters: its index is the bit that expectedDocument reads for the line.
        if (lineActive.value(i))
            active.append(lineNames.at(i));
    }
    return active;
}

double SampleRecording::documentRate() const
{
    // Before 0.8 the timebase of 100 MHz ran a whole number of ticks per scan.
    if (layout != Layout::Trial || 100e6 / sampleRate == double(qint64(100e6 / sampleRate)))
        return sampleRate;
    // The tick count is cut to a whole number: 30000 Hz would need 3333.33 ticks, 3333 are used,
    // and the true rate is about 30003.0003 Hz. At 20000 Hz the 5000 ticks are exact and the rate
    // is returned as it is.
    return 100e6 / double(qint64(100e6 / sampleRate));
}

// The order of operations matters, since expectedDocument stores the doubles bit for bit. In the
// Trial layout the factor is formed first, then multiplied: raw 16384 at scale 0.5 gives 10.
// Otherwise the polynomial is divided by the scale: raw 4 with coefficients 0.25 and 1 at scale
// 0.5 gives 8.5.
double SampleRecording::analogValue(int channel, qint16 raw) const
{
    const double x = raw;
    if (layout == Layout::Trial)
        return x * (3.0517578125e-4 * (1.0 / scales.at(channel)));
    return ReferenceScaling::value(raw, coefficients.at(channel), scales.at(channel));
}

// Takes zero-based sweep indices in kept and writes their columns in that order. Two sweeps of
// three channels make 7 columns, counting time.
QByteArray SampleRecording::expectedDocument(const QVector<int> &kept, bool digital) const
{
    const QStringList lines = digital ? activeLines() : QStringList();
    const int channels = names.size() + lines.size();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream's encoding, so that a newer Qt still produces the same bytes.
    out.setVersion(QDataStream::Qt_5_12);
    out << qint32(0x73746C76) << qint32(6) << qint32(kept.size() * channels + 1);
    const Sweep *first = kept.isEmpty() ? nullptr : &sweeps.at(kept.first());
    // The time column is as long as the first kept sweep, and empty when none is kept; the other
    // columns have their own lengths.
    const int firstScans = !first ? 0 : first->analog.isEmpty() ? first->bits.size() : first->analog.first().size();
    const double interval = 1.0 / documentRate();
    out << qint32(firstScans) << qint32(9) << QString("Time (s)") << interval << interval;
    for (int s : kept) {
        const Sweep &sweep = sweeps.at(s);
        for (int c = 0; c < names.size(); ++c) {
            out << qint32(sweep.analog.at(c).size()) << qint32(7) << QString(names.at(c) + " (" + units.at(c) + ")");
            for (qint16 raw : sweep.analog.at(c))
                out << analogValue(c, raw);
        }
        for (int line = 0; line < lines.size(); ++line) {
            out << qint32(sweep.bits.size()) << qint32(7) << lines.at(line);
            // Bits count active lines only: with three of them, the value 5 gives 1, 0 and 1.
            for (quint32 value : sweep.bits)
                out << ((value >> line) & 1u ? 1.0 : 0.0);
        }
    }
    out << QString() << QString("WaveSurfer file");
    out << qint32(kept.size() * channels);
    for (int s = 0; s < kept.size(); ++s) {
        // Here s is the place in kept, not the sweep's index: the second kept sweep's channel 1 of
        // 3 is column 1 + 3 + 1 = 5.
        for (int c = 0; c < channels; ++c)
            writeTraceRecord(out, 1 + s * channels + c, c);
    }
    out << qint32(channels);
    for (int c = 0; c < channels; ++c) {
        const bool analog = c < names.size();
        out << qint32(1) << (analog ? names.at(c) : lines.at(c - names.size())) << qint16(0)
            << (analog ? unitOfChannelRecord(units.at(c)) : QString("")) << qint16(1) << QString("")
            << qint32(c);
    }
    return bytes;
}

QVector<qint16> SampleRecording::samples(int scans, int seed)
{
    QVector<qint16> values(scans);
    // The product wraps at 32 bits and its upper half becomes the sample, which scatters values
    // over the whole 16-bit range: k + seed = 1 gives -25033. Since just the sum counts, two seeds
    // give the same sequence shifted.
    for (int k = 0; k < scans; ++k)
        values[k] = qint16((quint32(k + seed) * 2654435761u) >> 16);
    return values;
}

// Every line changes often and independently of the others.
QVector<quint32> SampleRecording::bitsOf(int scans, int lines, int seed)
{
    // Shifting a 32-bit one by 32 is undefined, so 32 lines or more take the full mask. Three
    // lines give the mask 7.
    const quint32 mask = lines >= 32 ? 0xFFFFFFFFu : (1u << lines) - 1;
    QVector<quint32> values(scans);
    for (int k = 0; k < scans; ++k)
        values[k] = ((quint32(k + seed) * 2246822519u) ^ (quint32(k) * 3266489917u >> 7)) & mask;
    return values;
}

// Physical values are half the raw ones: raw 7 gives 3.5. The list storedAsDoubles may be shorter
// than sweeps; those past its end are stored as integers.
SampleRecording SampleRecording::oneChannel(const QVector<QVector<qint16>> &sweeps,
                                            const QVector<bool> &storedAsDoubles)
{
    SampleRecording recording;
    recording.sampleRate = 10000;
    recording.names = QStringList{"Vm"};
    recording.units = QStringList{"mV"};
    recording.scales = {2.0};
    recording.coefficients = {{0.0, 1.0}};
    for (int s = 0; s < sweeps.size(); ++s) {
        Sweep sweep;
        sweep.analog = {sweeps.at(s)};
        sweep.storedAsDoubles = storedAsDoubles.value(s);
        recording.sweeps.append(sweep);
    }
    return recording;
}

// A sample equals its scan index up to 32767; longer ramps wrap to -32768.
SampleRecording SampleRecording::ramp(int sweepCount, int scans)
{
    QVector<qint16> ramp(scans);
    for (int i = 0; i < scans; ++i)
        ramp[i] = qint16(i);
    return oneChannel(QVector<QVector<qint16>>(sweepCount, ramp));
}

SampleRecording SampleRecording::twoChannels(int sweepCount, int scans)
{
    SampleRecording recording;
    recording.names = QStringList{"Vm", "Im"};
    recording.units = QStringList{"mV", "pA"};
    recording.scales = {2.0, 0.5};
    recording.coefficients = {{0.0, 1.0}, {0.25, 1.0}};
    Sweep sweep;
    for (int row = 0; row < 2; ++row) {
        QVector<qint16> samples(scans);
        // Row 1 carries on where row 0 stops, so mixed-up rows show: with 100 scans, row 0 ends at
        // 693 and row 1 starts at 700.
        for (int k = 0; k < scans; ++k)
            samples[k] = qint16((row * scans + k) * 7);
        sweep.analog.append(samples);
    }
    recording.sweeps = QVector<Sweep>(sweepCount, sweep);
    return recording;
}

// Has no sweeps yet; addSweeps supplies them.
SampleRecording SampleRecording::vmAndIm(Layout layout)
{
    SampleRecording recording;
    recording.layout = layout;
    recording.names = QStringList{"Vm", "Im"};
    recording.units = QStringList{"mV", "pA"};
    recording.scales = {0.1, 2.5};
    recording.coefficients = {{0.25, 3.0517578125e-4}, {-1.0, 0.5}};
    return recording;
}

// Seeds depend on the channel and on s, which starts at 0 in each call, so a second call with the
// same scans appends the same samples again. Within a channel, the next sweep is the same sequence
// 77 scans further on.
void SampleRecording::addSweeps(int count, int scans)
{
    const int lines = activeLines().size();
    for (int s = 0; s < count; ++s) {
        Sweep sweep;
        for (int c = 0; c < names.size(); ++c)
            sweep.analog.append(samples(scans, 1000 * c + 77 * s));
        if (lines > 0)
            sweep.bits = bitsOf(scans, lines, 31 * s);
        sweeps.append(sweep);
    }
}
