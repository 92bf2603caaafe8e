#include "conversion/RecordingDriver.h"

#include "document/DocumentWriter.h"
#include "document/SweepBlock.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <limits>

namespace {
// Sweeps looked at, while the work is planned, between reports.
const int sweepsPerSignOfLife = 1000;
}

RecordingDriver::RecordingDriver(WaveSurferRecording &recording) : recording(recording), pipeline(recording)
{
    pipeline.setProgressStep([this](qint64 bytes) { advance(workDone + bytes); });
}

int RecordingDriver::sweepsWrittenLast() const
{
    return scansWritten.size();
}

int RecordingDriver::sweepsFailedLast() const
{
    return recording.sweepCount() - sweepsWrittenLast();
}

// The document is written, but not the whole recording: logged once, plainly.
void RecordingDriver::reportLostSweeps()
{
    const int lost = sweepsFailedLast();
    if (lost == 0)
        return;
    log(LogLine::Severity::Warning, QString("Warning: %1 of %2 sweeps could not be read and %3 missing from the document")
                          .arg(lost).arg(recording.sweepCount()).arg(lost == 1 ? "is" : "are"));
}

const QVector<qint64> &RecordingDriver::scansWrittenLast() const
{
    return scansWritten;
}

void RecordingDriver::setProgressSink(const ProgressSink &sink)
{
    progressSink = sink;
}

void RecordingDriver::setLogSink(const LogLineSink &sink)
{
    logSink = sink;
    pipeline.setLogSink(sink);
}

void RecordingDriver::log(LogLine::Severity severity, const QString &text) const
{
    if (logSink)
        logSink({severity, text});
}

void RecordingDriver::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
    pipeline.setCancelFlag(flag);
}

void RecordingDriver::startThreads()
{
    pipeline.startThread();
}

bool RecordingDriver::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

int RecordingDriver::columnsPerSweep() const
{
    return recording.channelCount() + recording.convertedLineCount();
}

DocumentModel RecordingDriver::model(const QVector<qint64> &sweepScans) const
{
    const int channels = recording.channelCount();
    DocumentModel model;
    model.channelNames = recording.channelNames().mid(0, channels);
    model.channelUnits = recording.channelUnits().mid(0, channels);
    model.scales = recording.channelScales().mid(0, channels);
    model.coefficients = recording.scalingCoefficients().mid(0, channels);
    model.lineNames = recording.digitalLineNames().mid(0, recording.convertedLineCount());
    model.sampleRate = recording.sampleRate();
    model.sweepScans = sweepScans;
    model.source = QStringLiteral("WaveSurfer file");
    return model;
}

RecordingDriver::Result RecordingDriver::writeDocument(DocumentWriter &writer)
{
    const DocumentModel planned = model(planWork());
    const qint64 needed = writer.expectedBytes(planned);
    if (!roomForDocument(writer, needed))
        return Result::Failed;
    pipeline.clearBlocks();
    writer.begin(planned, needed);

    scansWritten.clear();
    const int columns = columnsPerSweep();
    for (int s = 0; s < recording.sweepCount(); ++s) {
        if (cancelled())
            return Result::Cancelled;
        const qint64 doneBefore = workDone;
        SweepPipeline::Result result = SweepPipeline::Result::Failed;
        if (recording.openSweep(s)) {
            result = pipeline.writeSweep(writer, s);
            recording.closeSweep();
        }
        if (result == SweepPipeline::Result::Cancelled)
            return Result::Cancelled;
        if (result == SweepPipeline::Result::Failed)
            reportFailedSweep(s);
        else
            scansWritten.append(recording.scansPerSweep());
        // A sweep that failed counts as done, so that the total is reached.
        advance(doneBefore + SweepBlock::rawSampleBytes * columns * planned.sweepScans.at(s));
    }
    advance(workTotal);
    writer.finish(scansWritten);

    if (recording.sweepCount() > 0 && scansWritten.isEmpty()) {
        log(LogLine::Severity::Error, "Error: none of the sweeps could be read");
        return Result::Failed;
    }
    reportLostSweeps();
    return Result::Written;
}

QVector<qint64> RecordingDriver::checkSweeps(bool readSamples)
{
    const QVector<qint64> plannedScans = readSamples ? planWork() : QVector<qint64>();
    const qint64 columnBytes = SweepBlock::rawSampleBytes * columnsPerSweep();
    QVector<qint64> sweepScans;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        const qint64 doneBefore = workDone;
        bool readable = recording.openSweep(s);
        if (readable) {
            readable = !readSamples || pipeline.readSweep();
            sweepScans.append(readable ? recording.scansPerSweep() : 0);
            recording.closeSweep();
        } else {
            sweepScans.append(0);
        }
        if (!readable)
            reportFailedSweep(s);
        if (readSamples)
            advance(doneBefore + columnBytes * plannedScans.at(s));
    }
    return sweepScans;
}

void RecordingDriver::reportFailedSweep(int sweep)
{
    log(LogLine::Severity::Error, "Error: problem reading WaveSurfer sweep named : " + recording.sweepNames().at(sweep));
}

// The document counts its columns and trace records in 32 bits.
bool RecordingDriver::countsFit()
{
    const qint64 columns = qint64(recording.sweepCount()) * columnsPerSweep() + 1;
    if (columns <= std::numeric_limits<qint32>::max())
        return true;
    log(LogLine::Severity::Error, "Error: too many columns for one Stelvar document: " + QString::number(columns));
    return false;
}

// The scans of each sweep, known from the sweeps' dimensions before any
// sample is read, and the work in bytes of raw samples of the converted
// channels.
QVector<qint64> RecordingDriver::planWork()
{
    QVector<qint64> sweepScans;
    workDone = 0;
    workTotal = 0;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        sweepScans.append(recording.plannedScans(s));
        workTotal += SweepBlock::rawSampleBytes * columnsPerSweep() * sweepScans.last();
        // Many sweeps take a while to look at: the front end gets a report
        // that work goes on, of a total not yet known.
        if (progressSink && (s + 1) % sweepsPerSignOfLife == 0)
            progressSink(0, 0);
    }
    return sweepScans;
}

// The document's size follows from the header and the sweeps' shapes: a
// file that declares more than the disk holds is refused before a byte is
// written, instead of filling the disk.
bool RecordingDriver::roomForDocument(const DocumentWriter &writer, qint64 needed)
{
    const qint64 room = writer.room();
    if (room < 0 || needed <= room)
        return true;
    log(LogLine::Severity::Error, QString("Error: the document needs %1 bytes, but only %2 bytes can be written there")
                          .arg(needed).arg(room));
    return false;
}

// Never backwards, never past the total.
void RecordingDriver::advance(qint64 done)
{
    workDone = qBound(workDone, done, workTotal);
    if (progressSink)
        progressSink(workDone, workTotal);
}
