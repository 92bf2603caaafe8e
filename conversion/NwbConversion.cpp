// The engine's conversion into an NWB file: the same reading, checks and
// lines as a Stelvar document's, written through a descriptor by the NWB
// writer. In a worker the host created the file unnamed and names it; here
// alone, the file is created unnamed the same way and named when whole.
#include "conversion/ConversionEngine.h"

#include "conversion/NwbSession.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

ConversionEngine::Outcome ConversionEngine::convertToNwb(const ConversionRequest &request, const WorkerFiles *files)
{
    // Where the file cannot be written, nothing of the recording is read.
    if (!WorkerFiles::writesDocuments()) {
        logFact(LogLine::Kind::NwbUnavailable);
        return Outcome::Failed;
    }
    const QString &inputPath = request.input;
    if (!openInput(inputPath, files))
        return Outcome::Failed;
    const QString output = request.documentPath();
    WorkerFiles own;
    if (!files)
        own.createDocument(output);
    const WorkerFiles &target = files ? *files : own;
    const Outcome outcome = convertToNwbFile(request, target, files != nullptr);
    const bool named = outcome == Outcome::Converted && (files || own.nameDocument(output));
    // Removes own's file unless it was named.
    own.close();
    if (outcome != Outcome::Converted)
        return outcome;
    if (!named) {
        logFact(LogLine::Kind::DocumentIncomplete);
        return Outcome::Failed;
    }
    logFact(target.replacing ? LogLine::Kind::WrittenReplacing : LogLine::Kind::Written, documentSummary());
    logFact(LogLine::Kind::SucceededNwb);
    return Outcome::Converted;
}

ConversionEngine::Outcome ConversionEngine::convertToNwbFile(const ConversionRequest &request,
                                                             const WorkerFiles &target, bool confined)
{
    if (target.documentProblem != WorkerFiles::DocumentProblem::None || target.document < 0) {
        closeInput();
        refuseOutput(target.documentProblem == WorkerFiles::DocumentProblem::LeadsToInput
                             ? WorkerFiles::DocumentProblem::LeadsToInput
                             : WorkerFiles::DocumentProblem::CannotCreate);
        return Outcome::Failed;
    }
    const qint64 modified = confined ? modifiedSecondsOf(target.input)
                                     : QFileInfo(request.input).lastModified().toSecsSinceEpoch();
    const Outcome outcome = writeNwb(request, target.document, modified, confined);
    if (outcome == Outcome::Converted)
        nwbBytes = target.documentSize();
    return outcome;
}

ConversionEngine::Outcome ConversionEngine::writeNwb(const ConversionRequest &request, int descriptor,
                                                     qint64 modifiedSeconds, bool confined)
{
    if (!readRecording()) {
        closeInput();
        return Outcome::Failed;
    }
    if (!nwbPrepared)
        prepare(request);
    // A writer serves one file. A confined child that started no threads
    // may start none now: it compresses on this one.
    if (!nwbWriter)
        nwbWriter = std::make_unique<NwbDocumentWriter>(confined ? 0 : QThread::idealThreadCount());
    const std::unique_ptr<NwbDocumentWriter> nwb = std::move(nwbWriter);
    nwbPrepared = false;
    if (!nwbZone.isValid()) {
        closeInput();
        log(LogLine::Severity::Error, "Error: unknown time zone: " + request.document.timeZone);
        return Outcome::Failed;
    }
    NwbSession::Recording session;
    session.version = recording.versionString();
    session.sweepNames = recording.sweepNames();
    session.calibrated = recording.calibrated();
    session.clock = RecordingClock::read(reader, session.sweepNames);
    session.modifiedSeconds = modifiedSeconds;
    QVector<qint64> planned;
    for (int s = 0; s < recording.sweepCount(); ++s)
        planned.append(recording.plannedScans(s));
    session.model = driver.model(planned);
    QString clockWarning;
    nwb->setTarget(descriptor, NwbSession::content(session, request.document, nwbZone, clockWarning));
    if (!clockWarning.isEmpty())
        log(LogLine::Severity::Warning, clockWarning);

    const RecordingDriver::Result result = driver.writeDocument(*nwb);
    closeInput();
    if (result == RecordingDriver::Result::Cancelled)
        return Outcome::Cancelled;
    if (result != RecordingDriver::Result::Written)
        return Outcome::Failed;
    if (!nwb->error().isEmpty()) {
        log(LogLine::Severity::Error, "Error: " + nwb->error());
        logFact(LogLine::Kind::DocumentIncomplete);
        return Outcome::Failed;
    }
    return Outcome::Converted;
}
