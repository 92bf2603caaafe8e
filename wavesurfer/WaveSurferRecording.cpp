#include "wavesurfer/WaveSurferRecording.h"

#include "wavesurfer/FailureWatch.h"
#include "wavesurfer/HeaderLayouts.h"

#include <algorithm>
#include <limits>

namespace {
// Chunks one block read may touch.
const qint64 maxChunksPerRead = 4096;
const auto Samples = Hdf5FileReader::Slot::Samples;
const auto DigitalLines = Hdf5FileReader::Slot::DigitalLines;
// The first sweeps planning finds convertible stay open until they are read;
// more would each hold the library's memory for an open data set.
const int sweepsSetAside = 64;

QString notWaveSurferText(const QString &name)
{
    return "Not a WaveSurfer file. Must be in HDF5 (*.h5) format: " + name;
}

// WaveSurfer names its recordings so; the test is of bytes, case and all.
bool hasRecordingName(const QString &path)
{
    return path.toUtf8().endsWith(".h5");
}

Hdf5FileReader::Contents contentsFor(const QString &path)
{
    return hasRecordingName(path) ? Hdf5FileReader::Contents::Read : Hdf5FileReader::Contents::Refused;
}
}

WaveSurferRecording::WaveSurferRecording(Hdf5FileReader &reader)
    : reader(reader)
{
}

void WaveSurferRecording::setLogSink(const LogLineSink &sink)
{
    logSink = sink;
}

void WaveSurferRecording::log(LogLine::Severity severity, const QString &text, LogLine::Kind kind) const
{
    if (logSink)
        logSink({severity, text, kind});
}

void WaveSurferRecording::logFact(const LogLine &line) const
{
    if (logSink)
        logSink(line);
}

void WaveSurferRecording::openFile(const QString &path)
{
    reader.openFile(path, contentsFor(path));
}

void WaveSurferRecording::openFile(const QString &path, int descriptor, WorkerFiles::InputProblem problem)
{
    reader.openFile(path, descriptor, problem, contentsFor(path));
}

bool WaveSurferRecording::reportOpenFailure(const LogLine::Subject &subject)
{
    if (!reader.hasError())
        return false;
    // Said of the file's path, where the reader would name it.
    if (reader.lastFailure().kind == Hdf5FileReader::FailureKind::NotHdf5)
        logFact(LogLine::fact(LogLine::Kind::NotWaveSurferPath, subject));
    else
        logReaderFailure();
    logFact(LogLine::fact(reader.hasHdf5Signature() ? LogLine::Kind::DamagedHdf5 : LogLine::Kind::NotWaveSurfer,
                          subject));
    return true;
}

QString WaveSurferRecording::failureText(const Hdf5FileReader::Failure &failure)
{
    using Kind = Hdf5FileReader::FailureKind;
    const QString damaged = QStringLiteral("Error: Sweep data is damaged: ");
    switch (failure.kind) {
    case Kind::None:
        break;
    case Kind::Described:
        return failure.detail;
    case Kind::NotHdf5:
        return notWaveSurferText(failure.subject);
    case Kind::NotInteger:
        return QStringLiteral("Error: Sweep data is not 'int' type \n");
    case Kind::NotInt16:
        return QStringLiteral("Error: Sweep data is not 16-bit integer type");
    case Kind::UnsignedInt16:
        return QStringLiteral("Error: Sweep data is unsigned 16-bit integers, not WaveSurfer's signed samples");
    case Kind::NotTwoDimensional:
        return QStringLiteral("Error: Sweep data is not two dimensional");
    case Kind::BeyondMaximum: {
        const QString text = damaged + "its dimensions exceed their maximum";
        return failure.subject.isEmpty() ? text : text + " - " + failure.subject;
    }
    case Kind::BlockOutside:
        return QStringLiteral("Error: Sweep block outside the sweep");
    case Kind::DamagedBlock:
        return damaged + failure.detail + " - " + failure.subject;
    case Kind::ForeignFilter:
        return "Error: dataSet uses the " + failure.detail + " filter, which WaveSurfer never writes - "
                + failure.subject;
    }
    return QString();
}

// The one failure whose line is information: the engine's own line after it
// tells that the file failed.
void WaveSurferRecording::logReaderFailure() const
{
    const Hdf5FileReader::Failure &failure = reader.lastFailure();
    log(failure.kind == Hdf5FileReader::FailureKind::NotHdf5 ? LogLine::Severity::Info : LogLine::Severity::Error,
        failureText(failure));
}

bool WaveSurferRecording::reportReaderError()
{
    if (reader.hasError())
        logReaderFailure();
    return reader.hasError();
}

// Like reportReaderError, but only for a failure the watch saw.
bool WaveSurferRecording::reportNewReaderError(const FailureWatch &watch)
{
    if (!watch.failed())
        return false;
    logReaderFailure();
    return true;
}

bool WaveSurferRecording::readHeader()
{
    sweepOfObject.clear();
    HeaderTables tables;
    // The reader keeps its failure text until the next file, and a failed
    // read is logged again after every later read of the header, as users of
    // WaveSurfer's own tools know it; a refused data set is said once.
    int failuresLogged = reader.failureCount();
    HeaderLayouts layouts(reader, [this, &failuresLogged] {
        const bool saidBefore = reader.failureCount() == failuresLogged && reader.lastErrorIsRefusal();
        if (reader.hasError() && !saidBefore)
            logReaderFailure();
        failuresLogged = reader.failureCount();
        return reader.hasError();
    });
    QString problem = layouts.read(tables, trialsFound);
    if (!tables.cutTexts.isEmpty()) {
        log(LogLine::Severity::Warning, QString("Warning: header texts longer than %1 characters cut to their first %1: %2")
                .arg(HeaderTables::MaxTextLength).arg(tables.cutTexts.join(", ")));
    }
    if (!tables.digitalNames.isEmpty() && !digitalIncluded && !reader.hasError())
        log(LogLine::Severity::Note, digitalNote(tables.digitalNames), LogLine::Kind::DigitalLinesLeftOut);

    // Every later step reads positions 0 to channelCount - 1 of each table.
    if (problem.isEmpty())
        problem = tables.shortTable(tables.channelCount);
    // A read that failed has been logged already and fails the header anyway.
    if (problem.isEmpty() && !reader.hasError())
        problem = tables.unusable(digitalIncluded);
    if (!problem.isEmpty()) {
        log(LogLine::Severity::Error, problem);
        return false;
    }
    header = tables;
    // Said once, and only of a header that is used.
    if (reader.hasError())
        return true;
    const bool trial = header.layout == HeaderTables::Layout::Trial;
    if (trial) {
        log(LogLine::Severity::Note, "Note: file from WaveSurfer before 0.8: values are counts scaled by 10 V over 32768 "
            "counts, divided by the channel scale");
    }
    if (header.sampleRate != header.recordedRate) {
        log(LogLine::Severity::Note, QString("Note: sample rate corrected from %1 Hz to %2 Hz (recorded with WaveSurfer %3)")
                .arg(QString::number(header.recordedRate, 'g', 10), QString::number(header.sampleRate, 'g', 10),
                     trial ? QString("before 0.8") : header.version));
    }
    if (!header.calibrated && !trial) {
        log(LogLine::Severity::Warning, "Warning: no scaling coefficients in the file: values are raw counts divided by the "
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
            log(LogLine::Severity::Error, "Error: no header group in the file: not a WaveSurfer recording");
        log(LogLine::Severity::Error, "Error: file version number not found");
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
    checkedScans.fill(0, sweeps.size());
    reader.closeAside();
}

void WaveSurferRecording::closeSweeps()
{
    reader.closeAside();
    reader.closeGroup();
}

// A sweep is judged only by the reads made here: a failure text left by an
// earlier sweep or by the header must not drop every later sweep of the file.
bool WaveSurferRecording::openSweep(const QString &sweepName)
{
    return openCheckedSamples(sweepName.toUtf8(), sweepName, -1);
}

bool WaveSurferRecording::openSweep(int index)
{
    if (header.channelCount == 0)
        return openDigitalOnlySweep(index);
    return openCheckedSamples(storedSweepNames.at(index), sweeps.at(index), index) && openDigitalScans(index);
}

// A sweep that planning opened and checked in this same open file is not
// checked again, which would read the same metadata to the same end, and is
// not opened again when planning set it aside.
bool WaveSurferRecording::openCheckedSamples(const QByteArray &storedName, const QString &sweepName, int index)
{
    const FailureWatch watch(reader);
    const int knownScans = checkedScans.value(index);
    if (knownScans == 0 || !reader.takeAside(index))
        openSamples(storedName);
    const SweepCheck check = knownScans > 0 ? SweepCheck{knownScans, QString()}
                                            : checkOpenedSamples(sweepName, watch);
    scans = check.scans;
    QString problem = check.problem;
    if (problem.isEmpty() && !watch.failed())
        problem = repeatedSweepProblem(Samples, sweepName);
    if (problem.isEmpty() && !watch.failed()) {
        warnIfPartlyStored(Samples, sweepName);
        chooseBlockShape();
    }
    return acceptSweep(watch, problem);
}

// A sweep with a problem, or a reader failure the watch saw, is said so and
// closed.
bool WaveSurferRecording::acceptSweep(const FailureWatch &watch, const QString &problem)
{
    if (!reportNewReaderError(watch) && problem.isEmpty())
        return true;
    if (!problem.isEmpty())
        log(LogLine::Severity::Error, problem);
    closeSweep();
    return false;
}

// Logs nothing, so that sweeps can be planned quietly before any is read.
// A failure the watch saw leaves the problem to the reader's text.
WaveSurferRecording::SweepCheck WaveSurferRecording::checkOpenedSamples(const QString &sweepName,
                                                                        const FailureWatch &watch)
{
    // Checking after a failed open would only replace the open's text with a
    // less telling one.
    QVector<qint64> dimensions;
    if (!watch.failed() && reader.checkInt16Samples())
        dimensions = reader.currentDimensions();
    if (watch.failed())
        return SweepCheck();
    return checkSamples(sweepName, dimensions);
}

// Every test that needs no samples; the dimensions are those of a 16-bit
// matrix. The scans are known, when a column can count them, even of a
// sweep with another problem.
WaveSurferRecording::SweepCheck WaveSurferRecording::checkSamples(const QString &sweepName,
                                                                  const QVector<qint64> &dimensions)
{
    const qint64 rows = dimensions.value(0);
    const qint64 sweepScans = dimensions.value(1);
    if (rows == 0 || sweepScans == 0)
        return {0, "Error: sweep holds no samples: " + sweepName};
    const bool countable = sweepScans <= std::numeric_limits<qint32>::max();
    const int found = countable ? int(sweepScans) : 0;
    if (rows < header.channelCount)
        return {found, "Error: sweep holds fewer rows of samples than channels: " + sweepName};
    if (!countable)
        return {0, "Error: sweep holds more scans than a document column can count: " + sweepName};
    return {found, storageProblem(Samples, sweepName)};
}

// What bounds a sweep's output by its input, for its samples and its digital
// lines alike: only filters WaveSurfer writes, chunks of a sane size, each
// decoding to that size, and all of them stored; other storage holding
// exactly the sweep, inside the file. A sweep missing only its last chunks (an acquisition that
// stopped while writing) is still converted, with a warning.
QString WaveSurferRecording::storageProblem(Hdf5FileReader::Slot slot, const QString &name)
{
    const QString filter = reader.currentForeignFilter(slot);
    if (!filter.isEmpty())
        return "Error: sweep stored with the " + filter + " filter, which WaveSurfer never writes: " + name;
    if (reader.currentChunkBytes(slot) > Hdf5FileReader::MaxChunkBytes)
        return QString("Error: sweep chunks are larger than %1 MB: ").arg(Hdf5FileReader::MaxChunkBytes >> 20) + name;
    switch (reader.currentStorage(slot)) {
    case Hdf5FileReader::Storage::None:
        return "Error: sweep holds no stored samples: " + name;
    case Hdf5FileReader::Storage::Partial: {
        const QString problem = partlyStoredProblem(slot, name);
        if (!problem.isEmpty())
            return problem;
        break;
    }
    case Hdf5FileReader::Storage::Complete:
        break;
    }
    const QString damage = reader.currentLayoutDamage(slot);
    if (!damage.isEmpty())
        return "Error: Sweep data is damaged: " + damage + " - " + name;
    const Hdf5FileReader::WrongSizedChunk wrong = reader.currentWrongSizedChunk(slot);
    if (wrong.found && wrong.chunks == 1) {
        return QString("Error: Sweep data is damaged: a chunk stored unfiltered holds %1 bytes, not its %2 - %3")
                .arg(wrong.storedBytes).arg(wrong.expectedBytes).arg(name);
    }
    if (wrong.found) {
        return QString("Error: Sweep data is damaged: %1 chunks stored unfiltered hold %2 bytes, not their %3 - %4")
                .arg(wrong.chunks).arg(wrong.storedBytes).arg(wrong.expectedBytes).arg(name);
    }
    return QString();
}

// WaveSurfer extends a sweep as it writes it: only the last chunk along the
// scans can be missing, when the acquisition stopped mid-write. Any other
// gap is damage, and converting it would turn a small file into a huge
// document of fill values.
QString WaveSurferRecording::partlyStoredProblem(Hdf5FileReader::Slot slot, const QString &sweepName)
{
    const Hdf5FileReader::MissingChunks chunks = reader.currentMissingChunks(slot);
    if (chunks.onlyInLastBand)
        return QString();
    return QString("Error: Sweep data is damaged: %1 of %2 chunks are not stored - %3")
            .arg(chunks.missing).arg(chunks.expected).arg(sweepName);
}

void WaveSurferRecording::warnIfPartlyStored(Hdf5FileReader::Slot slot, const QString &sweepName)
{
    if (reader.currentStorage(slot) != Hdf5FileReader::Storage::Partial)
        return;
    log(LogLine::Severity::Warning, QString("Warning: sweep only partly stored, missing samples are the fill value %1: %2")
            .arg(reader.currentFillValue(slot)).arg(sweepName));
}

// Names that lead to one object (hard links) would put the same samples in
// the document again and again.
QString WaveSurferRecording::repeatedSweepProblem(Hdf5FileReader::Slot slot, const QString &sweepName)
{
    const quint64 object = reader.currentObjectAddress(slot);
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
    reader.closeDataSet(Samples);
    reader.closeDataSet(DigitalLines);
}

qint64 WaveSurferRecording::plannedScans(int index)
{
    if (header.channelCount == 0)
        return plannedDigitalScans(index);
    const FailureWatch watch(reader);
    openSamples(storedSweepNames.at(index));
    const SweepCheck check = checkOpenedSamples(sweeps.at(index), watch);
    const int planned = check.problem.isEmpty() && !watch.failed() ? check.scans : 0;
    if (planned > 0 && index < checkedScans.size()) {
        checkedScans[index] = planned;
        if (index < sweepsSetAside)
            reader.setAside(index);
    }
    reader.closeDataSet();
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
    const FailureWatch watch(reader);
    const SweepCheck check = openCheckedDigitalLines(index, watch, scans);
    if (header.channelCount == 0)
        scans = check.scans;
    if (check.problem.isEmpty() && !watch.failed())
        warnIfPartlyStored(DigitalLines, sweeps.at(index) + "/digitalScans");
    return acceptSweep(watch, check.problem);
}

// Opens the sweep's digital lines in their slot and checks them; logs
// nothing, as checkOpenedSamples.
WaveSurferRecording::SweepCheck WaveSurferRecording::openCheckedDigitalLines(int index, const FailureWatch &watch,
                                                                             int analogScans)
{
    const QString &sweepName = sweeps.at(index);
    if (!reader.exists(QString::fromUtf8(storedSweepNames.at(index)) + "/digitalScans"))
        return {0, "Error: sweep holds no digital lines (digitalScans): " + sweepName};
    reader.openDataSet(storedSweepNames.at(index), "digitalScans", DigitalLines);
    if (watch.failed())
        return SweepCheck();
    const Hdf5FileReader::IntegerType type = reader.currentIntegerType(DigitalLines);
    const QVector<qint64> dimensions = reader.currentDimensions(DigitalLines);
    if (watch.failed())
        return SweepCheck();
    SweepCheck check = checkDigitalLines(sweepName, dimensions, type, analogScans);
    if (check.problem.isEmpty())
        check.problem = storageProblem(DigitalLines, sweepName + "/digitalScans");
    // Without analog samples, the lines are what a repeated sweep would copy.
    if (check.problem.isEmpty() && header.channelCount == 0 && !watch.failed())
        check.problem = repeatedSweepProblem(DigitalLines, sweepName);
    return check;
}

// With analog channels the lines must hold their scans; without, the lines
// give the sweep its scans.
WaveSurferRecording::SweepCheck WaveSurferRecording::checkDigitalLines(const QString &sweepName,
                                                                       const QVector<qint64> &dimensions,
                                                                       const Hdf5FileReader::IntegerType &type,
                                                                       int analogScans) const
{
    // A sweep's digital values are read as 32 bits, one per line.
    if (type.bytes > 4)
        return {0, QString("Error: digital lines stored as %1-bit integers, of which only 32 bits can be read: ")
                           .arg(8 * qint64(type.bytes)) + sweepName};
    if (type.isSigned || type.bytes * 8 < header.digitalNames.size())
        return {0, QString("Error: digital lines not stored as unsigned integers of %1 bits or more: ")
                           .arg(header.digitalNames.size()) + sweepName};
    if (dimensions.size() != 2 || dimensions.at(0) != 1)
        return {0, "Error: digital lines not shaped (1, scans): " + sweepName};
    const qint64 lineScans = dimensions.at(1);
    if (header.channelCount > 0) {
        if (lineScans != analogScans)
            return {analogScans, "Error: digital lines hold another scan count than the analog samples: " + sweepName};
        return {analogScans, QString()};
    }
    if (lineScans == 0)
        return {0, "Error: sweep holds no samples: " + sweepName};
    if (lineScans > std::numeric_limits<qint32>::max())
        return {0, "Error: sweep holds more scans than a document column can count: " + sweepName};
    return {int(lineScans), QString()};
}

bool WaveSurferRecording::readDigitalBlock(qint64 firstScan, int scans, quint32 *bits)
{
    return reader.readUInt32Block(0, 1, firstScan, scans, bits, DigitalLines);
}

qint64 WaveSurferRecording::plannedDigitalScans(int index)
{
    const FailureWatch watch(reader);
    const SweepCheck check = openCheckedDigitalLines(index, watch, 0);
    const qint64 planned = check.problem.isEmpty() && !watch.failed() ? check.scans : 0;
    reader.closeDataSet(DigitalLines);
    return planned;
}
