#include "conversion/ConversionEngine.h"

#include "conversion/DocumentSummary.h"
#include "platform/MemoryReuse.h"
#include "wavesurfer/BoundedDeflate.h"
#include "wavesurfer/Hdf5Library.h"

#include <QFileInfo>

namespace {
// Above the buffers of any chunk the converter decodes in one piece.
const qint64 reusedBlockBytes = 16 * 1024 * 1024;
// Below this, a recording's sweeps are a few blocks at most: reading ahead
// would save less than starting its thread costs.
const qint64 readAheadRecordingBytes = 2 * 1024 * 1024;
}

ConversionEngine::ConversionEngine()
    : recording(reader), writer(document), driver(recording), previewReader(recording)
{
    const LogLineSink forward = [this](const LogLine &line) {
        if (logSink)
            logSink({line});
    };
    recording.setLogSink(forward);
    driver.setLogSink(forward);
    previewReader.setLogSink(forward);
    driver.setCancelFlag(&cancelRequested);
    previewReader.setCancelFlag(&cancelRequested);
}

void ConversionEngine::setUpProcess()
{
    Hdf5FileReader::refuseLinksToOtherFiles();
    Hdf5FileReader::refuseFilterPlugins();
    BoundedDeflate::install();
    MemoryReuse::keepFreedBlocksBelow(reusedBlockBytes);
}

QString ConversionEngine::libraryVersion()
{
    return Hdf5Library::runtimeVersion();
}

void ConversionEngine::setLogSink(const LogSink &sink)
{
    logSink = sink;
}

void ConversionEngine::setProgressSink(const ProgressSink &sink)
{
    driver.setProgressSink(sink);
    previewReader.setProgressSink(sink);
}

void ConversionEngine::cancel()
{
    cancelRequested = true;
}

void ConversionEngine::clearCancel()
{
    cancelRequested = false;
}

void ConversionEngine::startThreads()
{
    driver.startThreads();
}

bool ConversionEngine::readsAhead(qint64 recordingBytes)
{
    return recordingBytes >= readAheadRecordingBytes;
}

ConversionResult ConversionEngine::convert(const ConversionRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    ConversionResult result;
    result.outcome = convertFile(request, files);
    if (result.outcome == Outcome::Converted)
        result = documentWritten();
    clearCancel();
    return result;
}

ConversionResult ConversionEngine::documentWritten() const
{
    ConversionResult result;
    result.outcome = Outcome::Converted;
    result.channels = recording.channelCount();
    result.sweeps = driver.sweepsWrittenLast();
    result.sweepsFailed = driver.sweepsFailedLast();
    result.sampleRate = recording.sampleRate();
    result.channelNames = channelNames();
    result.digitalLines = digitalLines();
    result.documentBytes = document.closedSize();
    return result;
}

ConversionEngine::Outcome ConversionEngine::convertFile(const ConversionRequest &request,
                                                        const WorkerFiles *files)
{
    const QString &inputPath = request.input;
    if (!openInput(inputPath, request.logName(), files))
        return Outcome::Failed;
    const QString output = request.documentPath();
    if (!openOutput(output, inputPath, files)) {
        closeInput();
        return Outcome::Failed;
    }
    const RecordingDriver::Result result =
            readRecording() ? driver.writeDocument(writer) : RecordingDriver::Result::Failed;
    closeInput();
    if (result != RecordingDriver::Result::Written) {
        document.discard();
        return result == RecordingDriver::Result::Cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    const bool replacing = files ? files->replacing : QFileInfo::exists(output);
    if (!document.close()) {
        log(LogLine::Severity::Error, "Error: could not write the whole document, it was removed: " + output);
        return Outcome::Failed;
    }
    log(LogLine::Severity::Info, writtenLine(output, replacing));
    log(LogLine::Severity::Info, "Successfully converted file to new Stelvar file");
    return Outcome::Converted;
}

bool ConversionEngine::openOutput(const QString &output, const QString &inputPath, const WorkerFiles *files)
{
    if (files) {
        if (files->documentProblem == WorkerFiles::DocumentProblem::None && document.openDescriptor(files->document))
            return true;
        refuseOutput(files->documentProblem, output);
        return false;
    }
    if (leadsToInput(output, inputPath)) {
        refuseOutput(WorkerFiles::DocumentProblem::LeadsToInput, output);
        return false;
    }
    if (!document.open(output)) {
        refuseOutput(WorkerFiles::DocumentProblem::CannotCreate, output);
        return false;
    }
    return true;
}

void ConversionEngine::refuseOutput(WorkerFiles::DocumentProblem problem, const QString &output)
{
    if (problem == WorkerFiles::DocumentProblem::LeadsToInput) {
        log(LogLine::Severity::Error, "Error: the output path leads to the input file itself: " + output);
        return;
    }
    log(LogLine::Severity::Error, "Error: Could not create a new file named: " + output, LogLine::Kind::OutputUnwritable);
    log(LogLine::Severity::Info, "Make sure that you have write permission for the export directory.\n");
}

// A link named like the document but pointing at the recording would have the
// recording replaced by its own document.
bool ConversionEngine::leadsToInput(const QString &outputPath, const QString &inputPath)
{
    const QString output = QFileInfo(outputPath).canonicalFilePath();
    return !output.isEmpty() && output == QFileInfo(inputPath).canonicalFilePath();
}

void ConversionEngine::log(LogLine::Severity severity, const QString &text, LogLine::Kind kind)
{
    if (logSink)
        logSink({{severity, text, kind}});
}

// The lines every file starts with; false when the input is no HDF5 file.
bool ConversionEngine::openInput(const QString &inputPath, const QString &name, const WorkerFiles *files)
{
    if (files)
        recording.openFile(inputPath, files->input, files->inputProblem);
    else
        recording.openFile(inputPath);
    if (recording.reportOpenFailure(name))
        return false;
    log(LogLine::Severity::Info, "Reading file: " + name);
    return true;
}

// What a conversion and an inspection both check before any sweep is
// opened: the header, and whether one document can hold the sweeps found.
bool ConversionEngine::readRecording()
{
    if (!recording.readFileHeader()) {
        log(LogLine::Severity::Error, "Error: problem reading WaveSurfer header");
        return false;
    }
    recording.findSweeps();
    return driver.countsFit();
}

void ConversionEngine::closeInput()
{
    recording.closeSweeps();
    reader.closeFile();
}

QStringList ConversionEngine::channelNames() const
{
    return recording.channelNames().mid(0, recording.channelCount());
}

QStringList ConversionEngine::channelUnits() const
{
    return recording.channelUnits().mid(0, recording.channelCount());
}

QStringList ConversionEngine::digitalLines() const
{
    return recording.digitalLineNames().mid(0, recording.convertedLineCount());
}

QString ConversionEngine::writtenLine(const QString &output, bool replacing) const
{
    const QString text = "Wrote " + output + ": "
            + DocumentSummary::describe(channelNames(), channelUnits(), digitalLines(),
                                        driver.scansWrittenLast(), recording.sampleRate(),
                                        document.closedSize());
    return replacing ? text + " (replaced an older document)" : text;
}

// Reads as a conversion does, sweep checks included, but writes nothing: the
// log gets the lines a conversion would give up to the first sample, or with
// the check, all but those of the document.
RecordingFacts ConversionEngine::inspect(const ConversionRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    RecordingFacts facts;
    if (!openInput(request.input, request.logName(), files))
        return facts;
    if (readRecording())
        facts = recordingFacts(request.check);
    closeInput();
    return facts;
}

RecordingFacts ConversionEngine::recordingFacts(bool readSamples)
{
    RecordingFacts facts;
    facts.ok = true;
    facts.version = recording.versionString();
    facts.layout = recording.layoutName();
    facts.sampleRate = recording.sampleRate();
    facts.storedSampleRate = recording.recordedSampleRate();
    for (int i = 0; i < recording.channelCount(); ++i) {
        facts.channels.append({recording.channelNames().at(i), recording.channelUnits().at(i),
                               recording.recordedScales().value(i), recording.calibrated()});
    }
    facts.digitalLines = recording.digitalLineNames();
    facts.digitalIncluded = recording.convertedLineCount() > 0;

    const QVector<qint64> sweepScans = driver.checkSweeps(readSamples);
    QVector<qint64> keptScans;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        const qint64 scans = sweepScans.at(s);
        facts.sweeps.append({recording.sweepNames().at(s), scans, scans > 0});
        if (scans > 0)
            keptScans.append(scans);
    }
    facts.documentBytes = StelvarWriter::documentBytes(driver.model(sweepScans));
    facts.documentSummary = DocumentSummary::describe(channelNames(), channelUnits(), digitalLines(),
                                                      keptScans, recording.sampleRate(),
                                                      facts.documentBytes);
    return facts;
}

ConversionResult ConversionEngine::preview(const PreviewRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    ConversionResult result;
    const ConversionRequest opened(request.input, QString(), request.displayName, request.digital);
    if (openInput(request.input, opened.logName(), files)) {
        if (readRecording())
            result.preview = previewReader.read(request);
        closeInput();
    }
    if (result.preview.ok)
        result.outcome = Outcome::Converted;
    else if (cancelRequested)
        result.outcome = Outcome::Cancelled;
    clearCancel();
    return result;
}
