/*
 * Takes one request at a time through a shared sequence: open the input, read its header and find
 * its sweeps, then write a document, gather facts or work out an envelope, and close the input
 * again. The reader, recording, driver and document are members reused from file to file, so each
 * request first sets whether digital lines are included and what the log lines name. Results are
 * collected from the recording and the driver after the work is done. NWB requests branch off
 * early to their own path, while a single cancel flag serves conversions and previews alike.
 */
#include "conversion/ConversionEngine.h"

#include "conversion/DocumentSummary.h"
#include "conversion/LogText.h"
#include "conversion/NwbSession.h"
#include "platform/MemoryReuse.h"
#include "wavesurfer/BoundedDeflate.h"
#include "wavesurfer/Hdf5Library.h"

#include <QFileInfo>
#include <QThread>

namespace {
// As a header text's bound.
const int sweepNameCharacters = 1000;
// Above the buffers of any chunk the converter decodes in one piece.
const qint64 reusedBlockBytes = 16 * 1024 * 1024;
// Below this, a recording's sweeps are a few blocks at most: reading ahead
// would save less than starting its thread costs.
const qint64 readAheadRecordingBytes = 2 * 1024 * 1024;
}

ConversionEngine::ConversionEngine()
    : recording(reader), writer(document), driver(recording), previewReader(recording, reader)
{
    // The lambda looks up logSink at each line, so a sink set later still reaches all three
    // members. It holds this engine's address, which is one reason the engine must not be copied.
    const LogLineSink forward = [this](const LogLine &line) {
        if (logSink)
            logSink({line});
    };
    recording.setLogSink(forward);
    driver.setLogSink(forward);
    previewReader.setLogSink(forward);
    // Both get the address of the same flag, so cancel() need not know which of them is running.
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

void ConversionEngine::prepare(const ConversionRequest &request)
{
    // Remembered for startThreads(), which makes the NWB writer only if the request prepared last
    // was for an NWB file.
    nwbPrepared = request.document.isNwb();
    if (nwbPrepared)
        nwbZone = NwbSession::timeZone(request.document.timeZone);
}

void ConversionEngine::startThreads()
{
    driver.startThreads();
    // Made once and then kept: a second call leaves an existing writer, and its threads, alone.
    if (nwbPrepared && !nwbWriter)
        nwbWriter = std::make_unique<NwbDocumentWriter>(QThread::idealThreadCount());
}

bool ConversionEngine::readsAhead(qint64 recordingBytes)
{
    // The bound itself counts: a recording of exactly 2 MiB reads ahead, one a byte smaller does
    // not.
    return recordingBytes >= readAheadRecordingBytes;
}

ConversionResult ConversionEngine::convert(const ConversionRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    setSubject(request);
    ConversionResult result;
    // convertFile() tells only how it ended. The counts and names are filled in for a converted
    // file alone, so a failed or cancelled result keeps its defaults.
    result.outcome = convertFile(request, files);
    if (result.outcome == Outcome::Converted)
        result = documentWritten();
    // Cleared at the end rather than at the start, where it would drop a cancel that arrived just
    // before this conversion began.
    clearCancel();
    return result;
}

// Runs after the input is closed, so it relies on the recording and the driver keeping their
// counts and names until the next file.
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
    // A positive nwbBytes means this request wrote an NWB file; otherwise the size is the closed
    // Stelvar document's.
    result.documentBytes = nwbBytes > 0 ? nwbBytes : document.closedSize();
    return result;
}

ConversionEngine::Outcome ConversionEngine::convertFile(const ConversionRequest &request,
                                                        const WorkerFiles *files)
{
    // Reset for each file, or a Stelvar document written after an NWB file would be reported with
    // that file's size.
    nwbBytes = 0;
    if (request.document.isNwb())
        return convertToNwb(request, files);
    const QString &inputPath = request.input;
    // The input comes first, so that a file that cannot be read never gets as far as opening an
    // output.
    if (!openInput(inputPath, files))
        return Outcome::Failed;
    const QString output = request.documentPath();
    if (!openOutput(output, inputPath, files)) {
        closeInput();
        return Outcome::Failed;
    }
    // A header that cannot be read, or sweeps that do not fit one document, count as a failed
    // write: the output is already open by now and has to be discarded below.
    const RecordingDriver::Result result =
            readRecording() ? driver.writeDocument(writer) : RecordingDriver::Result::Failed;
    closeInput();
    if (result != RecordingDriver::Result::Written) {
        document.discard();
        return result == RecordingDriver::Result::Cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    // Asked before close(), because once the document is complete its path exists either way. With
    // files, the answer comes with the descriptors instead of from the file system.
    const bool replacing = files ? files->replacing : QFileInfo::exists(output);
    if (!document.close()) {
        logFact(LogLine::Kind::DocumentIncomplete);
        return Outcome::Failed;
    }
    logFact(replacing ? LogLine::Kind::WrittenReplacing : LogLine::Kind::Written, documentSummary());
    logFact(LogLine::Kind::Succeeded);
    return Outcome::Converted;
}

bool ConversionEngine::openOutput(const QString &output, const QString &inputPath, const WorkerFiles *files)
{
    if (files) {
        // A problem met while the descriptors were being opened is only reported here, where the
        // log is. If there was none but the descriptor cannot be used, refuseOutput() gets None
        // and logs the output as unwritable.
        if (files->documentProblem == WorkerFiles::DocumentProblem::None && document.openDescriptor(files->document))
            return true;
        refuseOutput(files->documentProblem);
        return false;
    }
    // Must come before document.open(), while the recording is still untouched.
    if (leadsToInput(output, inputPath)) {
        refuseOutput(WorkerFiles::DocumentProblem::LeadsToInput);
        return false;
    }
    if (!document.open(output)) {
        refuseOutput(WorkerFiles::DocumentProblem::CannotCreate);
        return false;
    }
    return true;
}

void ConversionEngine::refuseOutput(WorkerFiles::DocumentProblem problem)
{
    // Only this problem has a line of its own; every other value, None included, gets the
    // unwritable line and the hint about permissions.
    if (problem == WorkerFiles::DocumentProblem::LeadsToInput) {
        logFact(LogLine::Kind::OutputIsInput);
        return;
    }
    logFact(LogLine::Kind::OutputUnwritable);
    logFact(LogLine::Kind::WritePermissionHint);
}

// A link named like the document but pointing at the recording would have the
// recording replaced by its own document.
bool ConversionEngine::leadsToInput(const QString &outputPath, const QString &inputPath)
{
    // The canonical path follows symbolic links and is empty for a path that does not exist. The
    // empty check lets a new document through, and keeps two missing files from comparing as
    // equal.
    const QString output = QFileInfo(outputPath).canonicalFilePath();
    return !output.isEmpty() && output == QFileInfo(inputPath).canonicalFilePath();
}

void ConversionEngine::log(LogLine::Severity severity, const QString &text)
{
    if (logSink)
        logSink({{severity, text}});
}

void ConversionEngine::logFact(LogLine::Kind kind, const QString &detail)
{
    // Names the file through subject, so setSubject() has to run before the first fact of a
    // request; otherwise the line would name the previous file.
    if (logSink)
        logSink({LogLine::fact(kind, subject, detail)});
}

void ConversionEngine::setSubject(const ConversionRequest &request)
{
    subject = {request.logName(), request.input, request.documentPath()};
}

// The lines every file starts with; false when the input is no HDF5 file.
bool ConversionEngine::openInput(const QString &inputPath, const WorkerFiles *files)
{
    // With files, the recording is read through the descriptor already opened, and inputPath is
    // passed along with it and with any problem met in opening it.
    if (files)
        recording.openFile(inputPath, files->input, files->inputProblem);
    else
        recording.openFile(inputPath);
    if (recording.reportOpenFailure(subject))
        return false;
    logFact(LogLine::Kind::Reading);
    return true;
}

// What a conversion and an inspection both check before any sweep is
// opened: the header, and whether one document can hold the sweeps found.
bool ConversionEngine::readRecording()
{
    // The header goes before the sweeps, and a failure here ends the request before any are looked
    // for.
    if (!recording.readFileHeader()) {
        log(LogLine::Severity::Error, "Error: problem reading WaveSurfer header");
        return false;
    }
    recording.findSweeps();
    return driver.countsFit();
}

void ConversionEngine::closeInput()
{
    // Sweeps are closed before the file they belong to.
    recording.closeSweeps();
    reader.closeFile();
}

QStringList ConversionEngine::channelNames() const
{
    // Cut to channelCount(), so the list never names more channels than the recording counts.
    return recording.channelNames().mid(0, recording.channelCount());
}

QStringList ConversionEngine::channelUnits() const
{
    return recording.channelUnits().mid(0, recording.channelCount());
}

QStringList ConversionEngine::digitalLines() const
{
    // Only the lines that are converted; with a count of 0 the list is empty even if the recording
    // has digital lines.
    return recording.digitalLineNames().mid(0, recording.convertedLineCount());
}

QString ConversionEngine::documentSummary() const
{
    // Gives the final size only after the document is closed or nwbBytes is set, so it is called
    // last.
    return DocumentSummary::describe(channelNames(), channelUnits(), digitalLines(), driver.scansWrittenLast(),
                                     recording.sampleRate(), nwbBytes > 0 ? nwbBytes : document.closedSize());
}

// Reads as a conversion does, sweep checks included, but writes nothing: the
// log gets the lines a conversion would give up to the first sample, or with
// the check, all but those of the document.
InspectionResult ConversionEngine::inspect(const ConversionRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    setSubject(request);
    InspectionResult result;
    if (!openInput(request.input, files))
        return result;
    // When the header fails, facts.ok stays false and the outcome keeps its default;
    // recordingFacts() is what sets it to true.
    if (readRecording())
        result.facts = recordingFacts(request.check);
    closeInput();
    // Read when its header could be.
    if (result.facts.ok)
        result.outcome = Outcome::Converted;
    return result;
}

RecordingFacts ConversionEngine::recordingFacts(bool readSamples)
{
    RecordingFacts facts;
    facts.ok = true;
    facts.version = recording.versionString();
    facts.layout = recording.layoutName();
    facts.sampleRate = recording.sampleRate();
    facts.storedSampleRate = recording.recordedSampleRate();
    // value() gives a default where the list of scales is shorter than the channels, while names
    // and units must have an entry for each channel.
    for (int i = 0; i < recording.channelCount(); ++i) {
        facts.channels.append({recording.channelNames().at(i), recording.channelUnits().at(i),
                               recording.recordedScales().value(i), recording.calibrated()});
    }
    // The full list, unlike digitalLines(): an inspection names the lines even when the document
    // would leave them out, and digitalIncluded tells which case it is.
    facts.digitalLines = recording.digitalLineNames();
    facts.digitalIncluded = recording.convertedLineCount() > 0;

    // One entry per sweep, in the recording's order, with 0 for a sweep left out. Scans of 20000,
    // 0 and 20000 list three sweeps, the second marked as not kept, and keptScans becomes 20000,
    // 20000.
    const QVector<qint64> sweepScans = driver.checkSweeps(readSamples);
    QVector<qint64> keptScans;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        const qint64 scans = sweepScans.at(s);
        // A sweep's name is a link's, which the header's bound does not reach.
        facts.sweeps.append({LogText::cut(recording.sweepNames().at(s), sweepNameCharacters), scans, scans > 0});
        if (scans > 0)
            keptScans.append(scans);
    }
    // Worked out from the model of the document, which takes the whole list, whereas the summary
    // below takes only the kept sweeps.
    facts.documentBytes = StelvarWriter::documentBytes(driver.model(sweepScans));
    facts.documentSummary = DocumentSummary::describe(channelNames(), channelUnits(), digitalLines(),
                                                      keptScans, recording.sampleRate(),
                                                      facts.documentBytes);
    return facts;
}

PreviewResult ConversionEngine::preview(const PreviewRequest &request, const WorkerFiles *files)
{
    recording.setDigitalIncluded(request.digital);
    // A preview has no document, but the log's subject is built from a conversion request, so one
    // is made with an empty output.
    setSubject(ConversionRequest(request.input, QString(), request.displayName, request.digital));
    PreviewResult result;
    if (openInput(request.input, files)) {
        if (readRecording())
            result.envelope = previewReader.read(request);
        closeInput();
    }
    // A finished envelope wins over a cancel that came too late to stop it. The flag is read here
    // and cleared only afterwards, or a cancelled preview would look like a failed one.
    if (result.envelope.ok)
        result.outcome = Outcome::Converted;
    else if (cancelRequested)
        result.outcome = Outcome::Cancelled;
    clearCancel();
    return result;
}
