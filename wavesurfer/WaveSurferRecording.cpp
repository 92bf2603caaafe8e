#include "wavesurfer/WaveSurferRecording.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Chunks one block read may touch.
const qint64 maxChunksPerRead = 4096;
}

WaveSurferRecording::WaveSurferRecording(Hdf5FileReader &reader)
    : reader(reader)
{
}

void WaveSurferRecording::setLogSink(const LogSink &sink)
{
    logSink = sink;
}

void WaveSurferRecording::log(const QString &line, LineKind kind) const
{
    if (logSink)
        logSink(line, kind);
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
    sweepOfObject.clear();
    HeaderTables tables;
    QString problem;
    QString storedVersion;
    if (!reader.exists("VersionString")) {
        if (!trialsFound || !reader.exists("Acquisition/SampleRate")) {
            log("Error: file version number not found");
            return false;
        }
        problem = readTrialHeader(tables);
    } else {
        storedVersion = reader.readString("VersionString");
        reportReaderError();
        if (reader.exists("AcquisitionSampleRate")) {
            readFlatHeader(tables);
            readDigitalLines(tables, "DIChannelNames", "IsDIChannelActive");
        } else if (reader.exists("Acquisition/SampleRate")) {
            problem = readGroupedHeader(tables);
            tables.layout = HeaderTables::Layout::Grouped;
            if (problem.isEmpty()) {
                readDigitalLines(tables, "Acquisition/DigitalChannelNames",
                                 "Acquisition/IsDigitalChannelActive");
            }
        } else {
            log("Error: no acquisition channels found. This file format not supported.");
            return false;
        }
    }
    if (!tables.digitalNames.isEmpty() && !digitalIncluded && !reader.hasError())
        log(digitalNote(tables.digitalNames), LineKind::DigitalLinesLeftOut);

    // Every later step reads positions 0 to channelCount - 1 of each table.
    if (problem.isEmpty())
        problem = tables.shortTable(tables.channelCount);
    // A read that failed has been logged already and fails the header anyway.
    if (problem.isEmpty() && !reader.hasError())
        problem = tables.unusable(digitalIncluded);
    if (!problem.isEmpty()) {
        log(problem);
        return false;
    }

    const double storedRate = tables.sampleRate;
    tables.recordedRate = storedRate;
    const bool trial = tables.layout == HeaderTables::Layout::Trial;
    tables.sampleRate = trial ? timebaseRate(storedRate) : trueSampleRate(storedRate, storedVersion);
    if (!trial)
        tables.recordedScales = tables.scales;
    version = storedVersion;
    header = tables;
    // Said once, and only of a header that is used.
    if (reader.hasError())
        return true;
    if (trial) {
        log("Note: file from WaveSurfer before 0.8: values are counts scaled by 10 V over 32768 "
            "counts, divided by the channel scale");
    }
    if (header.sampleRate != storedRate) {
        log(QString("Note: sample rate corrected from %1 Hz to %2 Hz (recorded with WaveSurfer %3)")
                .arg(QString::number(storedRate, 'g', 10), QString::number(header.sampleRate, 'g', 10),
                     trial ? QString("before 0.8") : version));
    }
    if (!header.calibrated && !trial) {
        log("Warning: no scaling coefficients in the file: values are raw counts divided by the "
            "channel scale, not calibrated units");
    }
    return true;
}

bool WaveSurferRecording::readFileHeader()
{
    // A file without a header group is told as such, before the line a user
    // of earlier versions knows.
    reader.openGroup("/");
    const bool headerFound = !reportReaderError() && reader.exists("header");
    trialsFound = headerFound && holdsTrials();
    reader.closeGroup();
    if (!headerFound) {
        if (!reader.hasError())
            log("Error: no header group in the file: not a WaveSurfer recording");
        log("Error: file version number not found");
        return false;
    }
    reader.openGroup("/header/");
    // A header group that cannot be opened says why (it may be a link to
    // another file). A header read that failed part-way leaves a text behind:
    // the tables it filled cannot be trusted, so it counts as unreadable too.
    const bool readable = !reportReaderError() && readHeader() && !reader.hasError();
    reader.closeGroup();
    return readable;
}

// Versions up to 0.912 stored the rate that was asked for, not the rate the
// 100 MHz timebase ran at: a whole number of ticks per scan, rounded down.
double WaveSurferRecording::trueSampleRate(double storedRate, const QString &version)
{
    static const QRegularExpression decimal(QStringLiteral("^\\s*\\d+(\\.\\d+)?\\s*$"));
    if (!decimal.match(version).hasMatch() || version.toDouble() >= 0.9125)
        return storedRate;
    return timebaseRate(storedRate);
}

double WaveSurferRecording::timebaseRate(double storedRate)
{
    const double timebase = 100e6;
    const double ticks = timebase / storedRate;
    if (ticks == std::floor(ticks) || !(std::floor(ticks) >= 1))
        return storedRate;
    return timebase / std::floor(ticks);
}

// Both layouts list names, units and scales in this order, each read reported at once.
void WaveSurferRecording::readChannelTables(HeaderTables &tables, const QString &namesPath,
                                      const QString &unitsPath, const QString &scalesPath)
{
    tables.names = reader.readStringList(namesPath);
    reportReaderError();
    tables.units = reader.readStringList(unitsPath);
    reportReaderError();
    tables.scales = reader.readDoubleVector(scalesPath);
    reportReaderError();
}

void WaveSurferRecording::readFlatHeader(HeaderTables &tables)
{
    tables.sampleRate = reader.readDouble("AcquisitionSampleRate");
    reportReaderError();
    readChannelTables(tables, "AIChannelNames", "AIChannelUnits", "AIChannelScales");
    tables.coefficients = reader.readDoubleMatrix("AIScalingCoefficients");
    reportReaderError();
    tables.channelCount = tables.scales.size();

    if (reader.exists("IsAIChannelActive")) {
        const int failuresBefore = reader.failureCount();
        const QVector<double> isActive = reader.readDoubleVector("IsAIChannelActive");
        reportNewReaderError(failuresBefore);
        tables.keepActiveChannels(isActive);
    }
}

QString WaveSurferRecording::readGroupedHeader(HeaderTables &tables)
{
    tables.sampleRate = reader.readDouble("Acquisition/SampleRate");
    reportReaderError();
    const QStringList activeNames = reader.readStringList("Acquisition/ActiveChannelNames");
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

// Trials of a recording made before WaveSurfer 0.8 are data sets at the root,
// their rows the channels; sweeps of later ones are groups.
void WaveSurferRecording::findSweeps()
{
    const bool trials = header.layout == HeaderTables::Layout::Trial;
    sweeps.clear();
    storedSweepNames.clear();
    sweepOfObject.clear();
    reader.openGroup("/");
    for (const QByteArray &stored : reader.storedObjectNames()) {
        if (trials ? isTrial(stored) : stored.contains("sweep")) {
            storedSweepNames.append(stored);
            sweeps.append(QString::fromUtf8(stored));
        }
    }
}

void WaveSurferRecording::closeSweeps()
{
    reader.closeGroup();
}

// A sweep is judged only by the reads made here: a failure text left by an
// earlier sweep or by the header must not drop every later sweep of the file.
bool WaveSurferRecording::readSweep(const QString &sweepName)
{
    return openSweep(sweepName.toUtf8(), sweepName);
}

bool WaveSurferRecording::readSweep(int index)
{
    if (header.channelCount == 0)
        return openDigitalOnlySweep(index);
    return openSweep(storedSweepNames.at(index), sweeps.at(index)) && openDigitalScans(index);
}

bool WaveSurferRecording::openSweep(const QByteArray &storedName, const QString &sweepName)
{
    const int failuresBefore = reader.failureCount();
    openSamples(storedName);
    QString problem = openedSweepProblem(sweepName, failuresBefore);
    if (problem.isEmpty() && reader.failureCount() == failuresBefore)
        problem = repeatedSweepProblem(sweepName);
    if (problem.isEmpty() && reader.failureCount() == failuresBefore) {
        warnIfPartlyStored(sweepName);
        chooseBlockShape();
    }
    return acceptSweep(failuresBefore, problem);
}

// A sweep with a problem, or a reader failure since failuresBefore, is said
// so and closed.
bool WaveSurferRecording::acceptSweep(int failuresBefore, const QString &problem)
{
    if (!reportNewReaderError(failuresBefore) && problem.isEmpty())
        return true;
    if (!problem.isEmpty())
        log(problem);
    closeSweep();
    return false;
}

// Logs nothing, so that sweeps can be planned quietly before any is read.
QString WaveSurferRecording::openedSweepProblem(const QString &sweepName, int failuresBefore)
{
    scans = 0;
    // Checking after a failed open would only replace the open's text with a
    // less telling one.
    QVector<qint64> dimensions;
    if (reader.failureCount() == failuresBefore && reader.checkInt16Samples())
        dimensions = reader.currentDimensions();
    if (reader.failureCount() != failuresBefore)
        return QString();
    return sweepProblem(sweepName, dimensions);
}

// Every test that needs no samples; the dimensions are those of a 16-bit
// matrix. A sweep missing only its last chunks (an acquisition that stopped
// while writing) is still converted, with a warning.
QString WaveSurferRecording::sweepProblem(const QString &sweepName, const QVector<qint64> &dimensions)
{
    const qint64 rows = dimensions.value(0);
    const qint64 sweepScans = dimensions.value(1);
    if (rows == 0 || sweepScans == 0)
        return "Error: sweep holds no samples: " + sweepName;
    if (sweepScans <= std::numeric_limits<qint32>::max())
        scans = int(sweepScans);
    if (rows < header.channelCount)
        return "Error: sweep holds fewer rows of samples than channels: " + sweepName;
    if (sweepScans > std::numeric_limits<qint32>::max())
        return "Error: sweep holds more scans than a document column can count: " + sweepName;
    const QVector<qint64> chunk = reader.currentChunkDimensions();
    if (chunk.size() == 2 && 2 * chunk.at(0) * chunk.at(1) > Hdf5FileReader::MaxChunkBytes) {
        return QString("Error: sweep chunks are larger than %1 MB: ")
                .arg(Hdf5FileReader::MaxChunkBytes >> 20) + sweepName;
    }
    switch (reader.currentStorage()) {
    case Hdf5FileReader::Storage::None:
        return "Error: sweep holds no stored samples: " + sweepName;
    case Hdf5FileReader::Storage::Partial:
        return partlyStoredProblem(sweepName);
    case Hdf5FileReader::Storage::Complete:
        break;
    }
    return QString();
}

// WaveSurfer extends a sweep as it writes it: only the last chunk along the
// scans can be missing, when the acquisition stopped mid-write. Any other
// gap is damage, and converting it would turn a small file into a huge
// document of fill values.
QString WaveSurferRecording::partlyStoredProblem(const QString &sweepName)
{
    const Hdf5FileReader::MissingChunks chunks = reader.currentMissingChunks();
    if (chunks.onlyInLastBand)
        return QString();
    return QString("Error: Sweep data is damaged: %1 of %2 chunks are not stored - %3")
            .arg(chunks.missing).arg(chunks.expected).arg(sweepName);
}

void WaveSurferRecording::warnIfPartlyStored(const QString &sweepName)
{
    if (reader.currentStorage() != Hdf5FileReader::Storage::Partial)
        return;
    log(QString("Warning: sweep only partly stored, missing samples are the fill value %1: %2")
            .arg(reader.currentFillValue()).arg(sweepName));
}

// Names that lead to one object (hard links) would put the same samples in
// the document again and again.
QString WaveSurferRecording::repeatedSweepProblem(const QString &sweepName)
{
    const quint64 object = reader.currentObjectAddress();
    const auto earlier = sweepOfObject.constFind(object);
    if (earlier != sweepOfObject.constEnd() && *earlier != sweepName)
        return "Error: sweep holds the same samples as " + *earlier + ": " + sweepName;
    sweepOfObject.insert(object, sweepName);
    return QString();
}

// Whole chunks per block, so that a compressed chunk is decoded only once,
// and only the rows of converted channels, however many rows the sweep has.
void WaveSurferRecording::chooseBlockShape()
{
    const QVector<qint64> chunk = reader.currentChunkDimensions();
    const qint64 chunkRows = chunk.size() == 2 ? qMax<qint64>(1, chunk.at(0)) : header.channelCount;
    const qint64 chunkScans = chunk.size() == 2 ? qMax<qint64>(1, chunk.at(1)) : 1;
    blockChannels = int(qBound<qint64>(1, chunkRows, qMax(header.channelCount, 1)));
    qint64 wanted = qMax<qint64>(1, samplesPerBlock / blockChannels);
    wanted = qMax<qint64>(1, wanted / chunkScans) * chunkScans;
    // A chunk far wider than a block is read a part at a time (the reader
    // caches the whole chunk, so it is decoded once).
    wanted = qMin<qint64>(wanted, qMax<qint64>(1, 4 * qint64(samplesPerBlock) / blockChannels));
    // The library keeps an entry for every chunk one read touches: tiny
    // chunks make for narrower blocks.
    if (chunk.size() == 2) {
        const qint64 chunkRowsPerBlock = (blockChannels + chunkRows - 1) / chunkRows;
        wanted = qMin(wanted, qMax<qint64>(1, maxChunksPerRead / chunkRowsPerBlock) * chunkScans);
    }
    blockScans = int(qMin<qint64>(wanted, scans));
}

bool WaveSurferRecording::readSweepBlock(int firstChannel, int channels, qint64 firstScan,
                                         int scans, qint16 *raw)
{
    return reader.readInt16Block(firstChannel, channels, firstScan, scans, raw);
}

void WaveSurferRecording::closeSweep()
{
    reader.closeDataSet();
    reader.closeBitsDataSet();
}

qint64 WaveSurferRecording::plannedScans(int index)
{
    if (header.channelCount == 0)
        return plannedDigitalScans(index);
    const int failuresBefore = reader.failureCount();
    openSamples(storedSweepNames.at(index));
    const bool convertible = openedSweepProblem(sweeps.at(index), failuresBefore).isEmpty()
            && reader.failureCount() == failuresBefore;
    const qint64 planned = convertible ? scans : 0;
    reader.closeDataSet();
    scans = 0;
    return planned;
}

void WaveSurferRecording::setDigitalIncluded(bool included)
{
    digitalIncluded = included;
}

int WaveSurferRecording::convertedLineCount() const
{
    return digitalIncluded ? header.digitalNames.size() : 0;
}

QStringList WaveSurferRecording::documentChannelNames() const
{
    QStringList names = header.names.mid(0, header.channelCount);
    if (digitalIncluded)
        names += header.digitalNames;
    return names;
}

// Digital lines have no unit: an empty text, which the format tells from a null one.
QStringList WaveSurferRecording::documentChannelUnits() const
{
    QStringList units = header.units.mid(0, header.channelCount);
    for (int i = 0; i < convertedLineCount(); ++i)
        units.append(QLatin1String(""));
    return units;
}

QString WaveSurferRecording::columnTitle(int channel) const
{
    if (channel >= header.channelCount)
        return header.digitalNames.at(channel - header.channelCount);
    return header.names.at(channel) + " (" + header.units.at(channel) + ")";
}

QString WaveSurferRecording::layoutName() const
{
    switch (header.layout) {
    case HeaderTables::Layout::Grouped:
        return QStringLiteral("grouped");
    case HeaderTables::Layout::Trial:
        return QStringLiteral("trial");
    case HeaderTables::Layout::Flat:
        break;
    }
    return QStringLiteral("flat");
}

QString WaveSurferRecording::digitalNote(const QStringList &lines)
{
    const QString count = lines.size() == 1 ? QString("1 digital input line")
                                            : QString("%1 digital input lines").arg(lines.size());
    return "Note: " + count + " not converted (" + lines.join(", ") + ")";
}

// Lines whose tables are missing are no lines: recordings made before
// WaveSurfer had digital inputs have none.
void WaveSurferRecording::readDigitalLines(HeaderTables &tables, const QString &namesPath,
                                           const QString &activePath)
{
    if (!reader.exists(namesPath) || !reader.exists(activePath))
        return;
    const QStringList names = reader.readStringList(namesPath);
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
QString WaveSurferRecording::readTrialHeader(HeaderTables &tables)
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
    return QString();
}

bool WaveSurferRecording::isTrial(const QByteArray &storedName)
{
    return storedName.startsWith("trial_") && reader.objectIsDataSet(storedName);
}

// With the root group current.
bool WaveSurferRecording::holdsTrials()
{
    const QList<QByteArray> names = reader.storedObjectNames();
    return std::any_of(names.cbegin(), names.cend(),
                       [this](const QByteArray &name) { return isTrial(name); });
}

void WaveSurferRecording::openSamples(const QByteArray &storedName)
{
    if (header.layout == HeaderTables::Layout::Trial)
        reader.openDataSetHere(storedName);
    else
        reader.openDataSet(storedName, "analogScans");
}

bool WaveSurferRecording::openDigitalOnlySweep(int index)
{
    scans = 0;
    if (!openDigitalScans(index))
        return false;
    blockChannels = qBound(1, header.digitalNames.size(), 8);
    blockScans = qMax(1, qMin(scans, samplesPerBlock / blockChannels));
    return true;
}

// Opens the sweep's digital lines beside its samples, when they are
// converted. Without analog channels they give the sweep its scan count.
bool WaveSurferRecording::openDigitalScans(int index)
{
    if (convertedLineCount() == 0)
        return true;
    const QString &sweepName = sweeps.at(index);
    const int failuresBefore = reader.failureCount();
    QString problem;
    if (!reader.exists(QString::fromUtf8(storedSweepNames.at(index)) + "/digitalScans")) {
        problem = "Error: sweep holds no digital lines (digitalScans): " + sweepName;
    } else {
        reader.openBitsDataSet(storedSweepNames.at(index), "digitalScans");
        if (reader.failureCount() == failuresBefore)
            problem = digitalProblem(sweepName, reader.bitsDimensions(), reader.bitsWidth());
    }
    return acceptSweep(failuresBefore, problem);
}

QString WaveSurferRecording::digitalProblem(const QString &sweepName, const QVector<qint64> &dimensions,
                                            int width)
{
    if (width * 8 < header.digitalNames.size())
        return QString("Error: digital lines not stored as unsigned integers of %1 bits or more: ")
                .arg(header.digitalNames.size()) + sweepName;
    if (dimensions.size() != 2 || dimensions.at(0) != 1)
        return "Error: digital lines not shaped (1, scans): " + sweepName;
    const qint64 lineScans = dimensions.at(1);
    if (header.channelCount > 0) {
        if (lineScans != scans)
            return "Error: digital lines hold another scan count than the analog samples: " + sweepName;
        return QString();
    }
    if (lineScans == 0)
        return "Error: sweep holds no samples: " + sweepName;
    if (lineScans > std::numeric_limits<qint32>::max())
        return "Error: sweep holds more scans than a document column can count: " + sweepName;
    scans = int(lineScans);
    return QString();
}

bool WaveSurferRecording::readDigitalBlock(qint64 firstScan, int scans, quint32 *bits)
{
    return reader.readBitsBlock(firstScan, scans, bits);
}

qint64 WaveSurferRecording::plannedDigitalScans(int index)
{
    const int failuresBefore = reader.failureCount();
    reader.openBitsDataSet(storedSweepNames.at(index), "digitalScans");
    const QVector<qint64> dimensions = reader.bitsDimensions();
    reader.closeBitsDataSet();
    if (reader.failureCount() != failuresBefore || dimensions.size() != 2
        || dimensions.at(1) > std::numeric_limits<qint32>::max())
        return 0;
    return dimensions.at(1);
}
