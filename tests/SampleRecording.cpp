#include "SampleRecording.h"

#include "Hdf5Fixture.h"
#include "document/StelvarFormat.h"

#include <QDataStream>

#include <string>
#include <vector>

namespace {

std::vector<std::string> strings(const QStringList &list)
{
    std::vector<std::string> result;
    for (const QString &entry : list)
        result.push_back(entry.toStdString());
    return result;
}

std::vector<double> doubles(const QVector<double> &values)
{
    return std::vector<double>(values.begin(), values.end());
}

std::vector<double> table(const QVector<QVector<double>> &rows)
{
    std::vector<double> flat;
    for (const QVector<double> &row : rows)
        flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

std::vector<qint16> rows(const QVector<QVector<qint16>> &analog)
{
    std::vector<qint16> flat;
    for (const QVector<qint16> &row : analog)
        flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

QString unitOfChannelRecord(const QString &unit)
{
    if (unit.size() > 1 && QByteArray("EPTGMkmunpf").contains(unit.at(0).toLatin1()))
        return unit.mid(1);
    return unit;
}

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
    const hsize_t n = hsize_t(names.size());
    const hsize_t lines = hsize_t(lineNames.size());
    const QVector<double> active(lineActive.begin(), lineActive.end());
    switch (layout) {
    case Layout::Flat:
        file.fixedStrings("/header/VersionString", {1}, {"0.982"}, 5);
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {sampleRate});
        // A recording without analog channels lists one, inactive.
        file.fixedStrings("/header/AIChannelNames", {qMax<hsize_t>(n, 1)}, n ? strings(names) : std::vector<std::string>{"AI9"}, 8);
        file.fixedStrings("/header/AIChannelUnits", {qMax<hsize_t>(n, 1)}, n ? strings(units) : std::vector<std::string>{"V"}, 8);
        file.doubles("/header/AIChannelScales", {qMax<hsize_t>(n, 1), 1}, n ? doubles(scales) : std::vector<double>{1.0});
        file.doubles("/header/AIScalingCoefficients", {qMax<hsize_t>(n, 1), 2}, n ? table(coefficients) : std::vector<double>{0.0, 1.0});
        file.doubles("/header/IsAIChannelActive", {qMax<hsize_t>(n, 1), 1}, std::vector<double>(qMax<hsize_t>(n, 1), n ? 1.0 : 0.0));
        if (lines) {
            file.fixedStrings("/header/DIChannelNames", {lines}, strings(lineNames), 8);
            file.doubles("/header/IsDIChannelActive", {lines, 1}, doubles(active));
        }
        break;
    case Layout::Grouped:
        file.fixedStrings("/header/VersionString", {1}, {"1.0.2"}, 5);
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {sampleRate});
        file.fixedStrings("/header/Acquisition/ActiveChannelNames", {n}, strings(names), 8);
        file.fixedStrings("/header/Acquisition/AnalogChannelNames", {n}, strings(names), 8);
        file.fixedStrings("/header/Acquisition/AnalogChannelUnits", {n}, strings(units), 8);
        file.doubles("/header/Acquisition/AnalogChannelScales", {n, 1}, doubles(scales));
        file.doubles("/header/Acquisition/AnalogScalingCoefficients", {n, 2}, table(coefficients));
        if (lines) {
            file.fixedStrings("/header/Acquisition/DigitalChannelNames", {lines}, strings(lineNames), 8);
            file.doubles("/header/Acquisition/IsDigitalChannelActive", {lines}, doubles(active));
        }
        break;
    case Layout::Trial:
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {sampleRate});
        file.fixedStrings("/header/Acquisition/ActiveChannelNames", {n}, strings(names), 8);
        file.fixedStrings("/header/Acquisition/ActiveChannelUnits", {n}, strings(units), 8);
        file.doubles("/header/Acquisition/ActiveChannelScales", {n}, doubles(scales));
        break;
    }
    for (int s = 0; s < sweeps.size(); ++s) {
        const Sweep &sweep = sweeps.at(s);
        const QString number = QString("%1").arg(s + 1, 4, 10, QChar('0'));
        const hsize_t scans = hsize_t(sweep.analog.isEmpty() ? sweep.bits.size() : sweep.analog.first().size());
        if (layout == Layout::Trial) {
            file.int16s(("/trial_" + number).toUtf8(), {n, scans}, rows(sweep.analog));
            continue;
        }
        const QByteArray group = ("/sweep_" + number).toUtf8();
        if (!sweep.analog.isEmpty())
            file.int16s(group + "/analogScans", {n, scans}, rows(sweep.analog));
        if (!sweep.bits.isEmpty() && !sweep.withoutDigitalScans) {
            file.unsignedInts(group + "/digitalScans", {1, hsize_t(sweep.bits.size())},
                              std::vector<quint32>(sweep.bits.begin(), sweep.bits.end()), lineType,
                              lineChunk);
        }
        if (sweep.analog.isEmpty() && sweep.withoutDigitalScans)
            file.group(group);
    }
}

QStringList SampleRecording::activeLines() const
{
    QStringList active;
    for (int i = 0; i < lineNames.size(); ++i) {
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
    return 100e6 / double(qint64(100e6 / sampleRate));
}

double SampleRecording::analogValue(int channel, qint16 raw) const
{
    const double x = raw;
    if (layout == Layout::Trial)
        return x * (3.0517578125e-4 * (1.0 / scales.at(channel)));
    const QVector<double> &c = coefficients.at(channel);
    volatile double product = x * c.at(1);
    return (product + c.at(0)) / scales.at(channel);
}

QByteArray SampleRecording::expectedDocument(const QVector<int> &kept, bool digital) const
{
    const QStringList lines = digital ? activeLines() : QStringList();
    const int channels = names.size() + lines.size();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_12);
    out << qint32(0x73746C76) << qint32(6) << qint32(kept.size() * channels + 1);
    const Sweep *first = kept.isEmpty() ? nullptr : &sweeps.at(kept.first());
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
            for (quint32 value : sweep.bits)
                out << ((value >> line) & 1u ? 1.0 : 0.0);
        }
    }
    out << QString() << QString("WaveSurfer file");
    out << qint32(kept.size() * channels);
    for (int s = 0; s < kept.size(); ++s) {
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
    for (int k = 0; k < scans; ++k)
        values[k] = qint16((quint32(k + seed) * 2654435761u) >> 16);
    return values;
}

// Every line changes often and independently of the others.
QVector<quint32> SampleRecording::bitsOf(int scans, int lines, int seed)
{
    const quint32 mask = lines >= 32 ? 0xFFFFFFFFu : (1u << lines) - 1;
    QVector<quint32> values(scans);
    for (int k = 0; k < scans; ++k)
        values[k] = ((quint32(k + seed) * 2246822519u) ^ (quint32(k) * 3266489917u >> 7)) & mask;
    return values;
}
