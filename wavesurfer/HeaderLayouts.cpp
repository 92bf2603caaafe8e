#include "wavesurfer/HeaderLayouts.h"

#include "wavesurfer/FailureWatch.h"

#include <cmath>

namespace {

bool isAsciiSpace(QChar c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Digits, and a point with digits after it, between ASCII white space: a
// version such as "0.912". Written out because a pattern would be compiled
// afresh in each process that converts a single file.
bool isDecimal(const QString &text)
{
    int i = 0;
    int end = text.size();
    while (i < end && isAsciiSpace(text.at(i)))
        ++i;
    while (end > i && isAsciiSpace(text.at(end - 1)))
        --end;
    const auto digits = [&]() {
        const int first = i;
        while (i < end && text.at(i) >= '0' && text.at(i) <= '9')
            ++i;
        return i > first;
    };
    if (!digits())
        return false;
    if (i < end && text.at(i) == '.') {
        ++i;
        if (!digits())
            return false;
    }
    return i == end;
}

} // namespace

HeaderLayouts::HeaderLayouts(Hdf5FileReader &reader, const ReportReaderError &reportReaderError)
    : reader(reader), reportReaderError(reportReaderError)
{
}

QString HeaderLayouts::read(HeaderTables &tables, bool trialsFound)
{
    QString problem;
    if (!reader.exists("VersionString")) {
        if (!trialsFound || !reader.exists("Acquisition/SampleRate"))
            return "Error: file version number not found";
        readTrial(tables);
    } else {
        tables.version = tables.bounded(reader.readString("VersionString"), "the version");
        reportReaderError();
        if (reader.exists("AcquisitionSampleRate")) {
            readFlat(tables);
            readDigitalLines(tables, "DIChannelNames", "IsDIChannelActive");
        } else if (reader.exists("Acquisition/SampleRate")) {
            problem = readGrouped(tables);
            tables.layout = HeaderTables::Layout::Grouped;
            if (problem.isEmpty()) {
                readDigitalLines(tables, "Acquisition/DigitalChannelNames",
                                 "Acquisition/IsDigitalChannelActive");
            }
        } else {
            return "Error: no acquisition channels found. This file format not supported.";
        }
    }
    const bool trial = tables.layout == HeaderTables::Layout::Trial;
    if (!trial)
        tables.recordedScales = tables.scales;
    tables.recordedRate = tables.sampleRate;
    tables.sampleRate = trial ? timebaseRate(tables.recordedRate)
                              : trueSampleRate(tables.recordedRate, tables.version);
    return problem;
}

// Versions up to 0.912 stored the rate that was asked for, not the rate the
// 100 MHz timebase ran at: a whole number of ticks per scan, rounded down.
double HeaderLayouts::trueSampleRate(double storedRate, const QString &version)
{
    if (!isDecimal(version) || version.toDouble() >= 0.9125)
        return storedRate;
    return timebaseRate(storedRate);
}

double HeaderLayouts::timebaseRate(double storedRate)
{
    const double timebase = 100e6;
    const double ticks = timebase / storedRate;
    if (ticks == std::floor(ticks) || !(std::floor(ticks) >= 1))
        return storedRate;
    return timebase / std::floor(ticks);
}

// Both layouts list names, units and scales in this order, each read reported at once.
void HeaderLayouts::readChannelTables(HeaderTables &tables, const QString &namesPath,
                                      const QString &unitsPath, const QString &scalesPath)
{
    tables.names = tables.bounded(reader.readStringList(namesPath), "channel names");
    reportReaderError();
    tables.units = tables.bounded(reader.readStringList(unitsPath), "channel units");
    reportReaderError();
    tables.scales = reader.readDoubleVector(scalesPath);
    reportReaderError();
}

void HeaderLayouts::readFlat(HeaderTables &tables)
{
    tables.sampleRate = reader.readDouble("AcquisitionSampleRate");
    reportReaderError();
    readChannelTables(tables, "AIChannelNames", "AIChannelUnits", "AIChannelScales");
    tables.coefficients = reader.readDoubleMatrix("AIScalingCoefficients");
    reportReaderError();
    tables.channelCount = tables.scales.size();

    if (reader.exists("IsAIChannelActive")) {
        const FailureWatch watch(reader);
        const QVector<double> isActive = reader.readDoubleVector("IsAIChannelActive");
        if (watch.failed())
            reportReaderError();
        tables.keepActiveChannels(isActive);
    }
}

QString HeaderLayouts::readGrouped(HeaderTables &tables)
{
    tables.sampleRate = reader.readDouble("Acquisition/SampleRate");
    reportReaderError();
    const QStringList activeNames
            = tables.bounded(reader.readStringList("Acquisition/ActiveChannelNames"), "active channel names");
    reportReaderError();
    readChannelTables(tables, "Acquisition/AnalogChannelNames", "Acquisition/AnalogChannelUnits",
                      "Acquisition/AnalogChannelScales");
    if (reader.exists("Acquisition/AnalogScalingCoefficients")) {
        tables.coefficients = reader.readDoubleMatrix("Acquisition/AnalogScalingCoefficients");
        reportReaderError();
    } else {
        // Without coefficients a sample is simply divided by its scale.
        tables.coefficients = QVector<QVector<double>>(tables.names.size(), {0.0, 1.0});
        tables.calibrated = false;
    }
    tables.channelCount = activeNames.size();

    if (tables.channelCount > 0 && tables.channelCount < tables.names.size())
        return tables.selectActiveChannels(activeNames);
    return QString();
}

// Lines whose tables are missing are no lines: recordings made before
// WaveSurfer had digital inputs have none.
void HeaderLayouts::readDigitalLines(HeaderTables &tables, const QString &namesPath,
                                     const QString &activePath)
{
    if (!reader.exists(namesPath) || !reader.exists(activePath))
        return;
    const QStringList names = tables.bounded(reader.readStringList(namesPath), "digital line names");
    reportReaderError();
    const QVector<double> active = reader.readDoubleVector(activePath);
    reportReaderError();
    for (int i = 0; i < qMin(names.size(), active.size()); ++i) {
        if (active.at(i) != 0)
            tables.digitalNames.append(names.at(i));
    }
}

// WaveSurfer before 0.8 lists only the active channels and stores no
// scaling coefficients. Its own loader of that time scaled a sample as
// double(counts) * (3.0517578125e-4 * (1.0 / scale)): 10 V over 2^15 counts,
// divided by the channel scale. The factor becomes the coefficient of a
// scale of 1, and adding -0.0 changes no value, so the bits are the same.
void HeaderLayouts::readTrial(HeaderTables &tables)
{
    tables.layout = HeaderTables::Layout::Trial;
    tables.sampleRate = reader.readDouble("Acquisition/SampleRate");
    reportReaderError();
    readChannelTables(tables, "Acquisition/ActiveChannelNames", "Acquisition/ActiveChannelUnits",
                      "Acquisition/ActiveChannelScales");
    tables.channelCount = tables.names.size();
    tables.recordedScales = tables.scales;
    tables.coefficients.clear();
    for (double &scale : tables.scales) {
        tables.coefficients.append({-0.0, 3.0517578125e-4 * (1.0 / scale)});
        scale = 1.0;
    }
    tables.calibrated = false;
}

