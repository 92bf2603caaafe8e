#include "wavesurfer/WaveSurferRecording.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

// A header's sample rate and channel tables, gathered apart from the
// recording state so that a refused header leaves the state untouched.
struct WaveSurferRecording::HeaderTables
{
    double sampleRate = 0;
    int channelCount = 0;
    QStringList names;
    QStringList units;
    QVector<double> scales;
    QVector<QVector<double>> coefficients;
    bool calibrated = true;

    void keepActiveChannels(const QVector<double> &isActive);
    QString selectActiveChannels(const QStringList &activeNames);
    QString shortTable(int count) const;
};

namespace {
// The entries at the given positions, in order; positions past the end of the
// table are skipped, which leaves the result too short to be accepted.
template <typename Table>
Table entriesAt(const Table &table, const QVector<int> &positions)
{
    Table kept;
    for (int position : positions) {
        if (position < table.size())
            kept.append(table.at(position));
    }
    return kept;
}
}

// Flat headers of recent recordings list every AI channel but store samples
// (and sometimes scaling coefficients) only for the active ones.
void WaveSurferRecording::HeaderTables::keepActiveChannels(const QVector<double> &isActive)
{
    QVector<int> active;
    for (int i = 0; i < isActive.size(); ++i) {
        if (isActive.at(i) != 0)
            active.append(i);
    }
    if (isActive.size() != scales.size() || active.size() == isActive.size())
        return;

    names = entriesAt(names, active);
    units = entriesAt(units, active);
    scales = entriesAt(scales, active);
    if (coefficients.size() >= isActive.size())
        coefficients = entriesAt(coefficients, active);
    channelCount = active.size();
}

// Moves the entries of the i-th active channel to position i of every table.
// Positions below i then hold the active channels before it, and those from i
// on are still the analog channels as listed: the i-th active channel must be
// listed at i or after, and not among the active channels before it. Every
// position of each name is looked up once, since a header may list tens of
// thousands of channels; later users read only positions below channelCount.
QString WaveSurferRecording::HeaderTables::selectActiveChannels(const QStringList &activeNames)
{
    QHash<QString, QVector<int>> positions;
    for (int p = 0; p < names.size(); ++p)
        positions[names.at(p)].append(p);
    QSet<QString> selected;
    for (int i = 0; i < channelCount; ++i) {
        const QString &name = activeNames.at(i);
        if (selected.contains(name))
            return "Error: active channel listed more than once: " + name;
        selected.insert(name);
        const QVector<int> listed = positions.value(name);
        const auto at = std::lower_bound(listed.cbegin(), listed.cend(), i);
        if (at == listed.cend() && !listed.isEmpty())
            return "Error: active channels are not in the order of the analog channels: " + name;
        if (at == listed.cend())
            return "Error: active channel not found among the analog channels: " + name;
        const int e = *at;
        if (e == i)
            continue;
        const QString problem = shortTable(e + 1);
        if (!problem.isEmpty())
            return problem;
        names[i] = names.at(e);
        units[i] = units.at(e);
        scales[i] = scales.at(e);
        coefficients[i] = coefficients.at(e);
    }
    return QString();
}

QString WaveSurferRecording::HeaderTables::shortTable(int count) const
{
    QString table;
    if (names.size() < count)
        table = "channel names";
    else if (units.size() < count)
        table = "channel units";
    else if (scales.size() < count)
        table = "channel scales";
    else if (coefficients.size() < count)
        table = "rows of scaling coefficients";
    else
        return QString();
    return "Error: the header holds fewer " + table + " than channels";
}

WaveSurferRecording::WaveSurferRecording(Hdf5FileReader &reader)
    : reader(reader)
{
}

void WaveSurferRecording::setLogSink(const LogSink &sink)
{
    logSink = sink;
}

void WaveSurferRecording::log(const QString &line) const
{
    if (logSink)
        logSink(line);
}

bool WaveSurferRecording::reportReaderError()
{
    if (reader.hasError())
        log(reader.lastError());
    return reader.hasError();
}

// Like reportReaderError, but only for a failure since failuresBefore, so
// that a text left by an earlier read is neither blamed nor logged again.
bool WaveSurferRecording::reportNewReaderError(int failuresBefore)
{
    if (reader.failureCount() <= failuresBefore)
        return false;
    log(reader.lastError());
    return true;
}

bool WaveSurferRecording::readHeader()
{
    if (!reader.exists("VersionString")) {
        log("Error: file version number not found");
        return false;
    }
    const QString version = reader.readString("VersionString");
    reportReaderError();

    HeaderTables header;
    QString problem;
    if (reader.exists("AcquisitionSampleRate")) {
        readFlatHeader(header);
    } else if (reader.exists("Acquisition/SampleRate")) {
        problem = readGroupedHeader(header);
    } else {
        log("Error: no acquisition channels found. This file format not supported.");
        return false;
    }

    // Every later step reads positions 0 to channelCount - 1 of each table.
    if (problem.isEmpty())
        problem = header.shortTable(header.channelCount);
    // A read that failed has been logged already and fails the header anyway.
    if (problem.isEmpty() && !reader.hasError())
        problem = unusableHeader(header);
    if (!problem.isEmpty()) {
        log(problem);
        return false;
    }

    versionString = version;
    sampleRate = trueSampleRate(header.sampleRate, version);
    channelCount = header.channelCount;
    channelNames = header.names;
    channelUnits = header.units;
    channelScales = header.scales;
    scalingCoefficients = header.coefficients;
    // Said once, and only of a header that is used.
    if (reader.hasError())
        return true;
    if (sampleRate != header.sampleRate) {
        log(QString("Note: sample rate corrected from %1 Hz to %2 Hz (recorded with WaveSurfer %3)")
                .arg(QString::number(header.sampleRate, 'g', 10), QString::number(sampleRate, 'g', 10), version));
    }
    if (!header.calibrated) {
        log("Warning: no scaling coefficients in the file: values are raw counts divided by the "
            "channel scale, not calibrated units");
    }
    return true;
}

// A header whose documents would hold no usable time or no data at all.
QString WaveSurferRecording::unusableHeader(const HeaderTables &header)
{
    if (!(header.sampleRate > 0) || !qIsFinite(header.sampleRate))
        return "Error: sample rate is not a positive number: " + QString::number(header.sampleRate);
    if (header.channelCount == 0)
        return QString("Error: the header lists no channel to convert");
    return QString();
}

// Versions up to 0.912 stored the rate that was asked for, not the rate the
// 100 MHz timebase ran at: a whole number of ticks per scan, rounded down.
double WaveSurferRecording::trueSampleRate(double storedRate, const QString &version)
{
    static const QRegularExpression decimal(QStringLiteral("^\\s*\\d+(\\.\\d+)?\\s*$"));
    const double timebase = 100e6;
    if (!decimal.match(version).hasMatch() || version.toDouble() >= 0.9125)
        return storedRate;
    const double ticks = timebase / storedRate;
    if (ticks == std::floor(ticks) || !(std::floor(ticks) >= 1))
        return storedRate;
    return timebase / std::floor(ticks);
}

// Both layouts list names, units and scales in this order, each read reported at once.
void WaveSurferRecording::readChannelTables(HeaderTables &header, const QString &namesPath,
                                      const QString &unitsPath, const QString &scalesPath)
{
    header.names = reader.readStringList(namesPath);
    reportReaderError();
    header.units = reader.readStringList(unitsPath);
    reportReaderError();
    header.scales = reader.readDoubleVector(scalesPath);
    reportReaderError();
}

void WaveSurferRecording::readFlatHeader(HeaderTables &header)
{
    header.sampleRate = reader.readDouble("AcquisitionSampleRate");
    reportReaderError();
    readChannelTables(header, "AIChannelNames", "AIChannelUnits", "AIChannelScales");
    header.coefficients = reader.readDoubleMatrix("AIScalingCoefficients");
    reportReaderError();
    header.channelCount = header.scales.size();

    if (reader.exists("IsAIChannelActive")) {
        const int failuresBefore = reader.failureCount();
        const QVector<double> isActive = reader.readDoubleVector("IsAIChannelActive");
        reportNewReaderError(failuresBefore);
        header.keepActiveChannels(isActive);
    }
}

QString WaveSurferRecording::readGroupedHeader(HeaderTables &header)
{
    header.sampleRate = reader.readDouble("Acquisition/SampleRate");
    reportReaderError();
    const QStringList activeNames = reader.readStringList("Acquisition/ActiveChannelNames");
    reportReaderError();
    readChannelTables(header, "Acquisition/AnalogChannelNames", "Acquisition/AnalogChannelUnits",
                      "Acquisition/AnalogChannelScales");
    if (reader.exists("Acquisition/AnalogScalingCoefficients")) {
        header.coefficients = reader.readDoubleMatrix("Acquisition/AnalogScalingCoefficients");
        reportReaderError();
    } else {
        // Without coefficients a sample is simply divided by its scale.
        header.coefficients = QVector<QVector<double>>(header.names.size(), {0.0, 1.0});
        header.calibrated = false;
    }
    header.channelCount = activeNames.size();

    if (header.channelCount > 0 && header.channelCount < header.names.size())
        return header.selectActiveChannels(activeNames);
    return QString();
}
