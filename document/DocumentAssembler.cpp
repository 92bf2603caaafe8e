#include "document/DocumentAssembler.h"

#include "document/DocumentChannels.h"
#include "document/StelvarDocument.h"
#include "document/SweepBlock.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <limits>

namespace {
// Sweeps looked at, while the work is planned, between reports.
const int sweepsPerSignOfLife = 1000;
}

DocumentAssembler::DocumentAssembler(WaveSurferRecording &recording, StelvarDocument &document)
    : recording(recording), document(document), sweepWriter(recording, document)
{
    sweepWriter.setProgressStep([this](qint64 bytes) { advance(workDone + bytes); });
}

int DocumentAssembler::sweepsWrittenLast() const
{
    return sweepsWritten;
}

int DocumentAssembler::sweepsFailedLast() const
{
    return recording.sweepCount() - sweepsWritten;
}

// The document is written, but not the whole recording: logged once, plainly.
void DocumentAssembler::reportLostSweeps()
{
    const int lost = sweepsFailedLast();
    if (lost == 0)
        return;
    log(LogLine::Severity::Warning, QString("Warning: %1 of %2 sweeps could not be read and %3 missing from the document")
                          .arg(lost).arg(recording.sweepCount()).arg(lost == 1 ? "is" : "are"));
}

const QVector<qint64> &DocumentAssembler::scansWrittenLast() const
{
    return scansWritten;
}

void DocumentAssembler::setProgressSink(const ProgressSink &sink)
{
    progressSink = sink;
}

void DocumentAssembler::setLogSink(const LogLineSink &sink)
{
    logSink = sink;
    sweepWriter.setLogSink(sink);
}

void DocumentAssembler::log(LogLine::Severity severity, const QString &text) const
{
    if (logSink)
        logSink({severity, text});
}

void DocumentAssembler::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
    sweepWriter.setCancelFlag(flag);
}

void DocumentAssembler::startThreads()
{
    sweepWriter.startThread();
}

bool DocumentAssembler::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

DocumentAssembler::Result DocumentAssembler::writeDocument()
{
    const QVector<qint64> plannedScans = planWork();
    if (!roomForDocument(plannedScans))
        return Result::Failed;
    const int channelCount = DocumentChannels::count(recording);
    sweepWriter.prepare(channelCount > 0 ? workTotal / (SweepBlock::rawSampleBytes * channelCount) : 0);

    // The counts are written as if every sweep were readable and put right
    // once the sweeps are done, so the sweeps are read in one pass.
    writeHead(document);

    sweepsWritten = 0;
    scansWritten.clear();
    int timePointCount = 0;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        if (cancelled())
            return Result::Cancelled;
        const qint64 doneBefore = workDone;
        SweepWriter::Result result = SweepWriter::Result::Failed;
        if (recording.openSweep(s)) {
            result = sweepWriter.writeSweepColumns();
            recording.closeSweep();
        }
        if (result == SweepWriter::Result::Cancelled)
            return Result::Cancelled;
        if (result == SweepWriter::Result::Failed) {
            reportFailedSweep(s);
        } else {
            if (sweepsWritten == 0)
                timePointCount = recording.scansPerSweep();
            ++sweepsWritten;
            scansWritten.append(recording.scansPerSweep());
        }
        // A sweep that failed counts as done, so that the total is reached.
        advance(doneBefore + SweepBlock::rawSampleBytes * channelCount * plannedScans.at(s));
    }
    advance(workTotal);

    document.updateColumnCount(sweepsWritten * channelCount + 1);
    document.updateTimePointCount(timePointCount);
    writeTail(document, sweepsWritten);

    if (recording.sweepCount() > 0 && sweepsWritten == 0) {
        log(LogLine::Severity::Error, "Error: none of the sweeps could be read");
        return Result::Failed;
    }
    reportLostSweeps();
    return Result::Written;
}

QVector<qint64> DocumentAssembler::checkSweeps(bool readSamples)
{
    const QVector<qint64> plannedScans = readSamples ? planWork() : QVector<qint64>();
    const qint64 columnBytes = 2 * qint64(DocumentChannels::count(recording));
    QVector<qint64> sweepScans;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        const qint64 doneBefore = workDone;
        bool readable = recording.openSweep(s);
        if (readable) {
            readable = !readSamples || sweepWriter.readSweep();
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

void DocumentAssembler::reportFailedSweep(int sweep)
{
    log(LogLine::Severity::Error, "Error: problem reading WaveSurfer sweep named : " + recording.sweepNames().at(sweep));
}

// The document counts its columns and trace records in 32 bits.
bool DocumentAssembler::countsFit()
{
    const qint64 columns = qint64(recording.sweepCount()) * DocumentChannels::count(recording) + 1;
    if (columns <= std::numeric_limits<qint32>::max())
        return true;
    log(LogLine::Severity::Error, "Error: too many columns for one Stelvar document: " + QString::number(columns));
    return false;
}

// The scans of each sweep, known from the sweeps' dimensions before any
// sample is read, and the work in bytes of raw samples of the converted
// channels.
QVector<qint64> DocumentAssembler::planWork()
{
    QVector<qint64> sweepScans;
    workDone = 0;
    workTotal = 0;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        sweepScans.append(recording.plannedScans(s));
        workTotal += SweepBlock::rawSampleBytes * DocumentChannels::count(recording) * sweepScans.last();
        // Many sweeps take a while to look at: the front end gets a report
        // that work goes on, of a total not yet known.
        if (progressSink && (s + 1) % sweepsPerSignOfLife == 0)
            progressSink(0, 0);
    }
    return sweepScans;
}

void DocumentAssembler::writeHead(StelvarDocument &target)
{
    target.setChannels(DocumentChannels::names(recording), DocumentChannels::units(recording));
    target.writeHeader(recording.sweepCount() * DocumentChannels::count(recording) + 1);
    const double interval = 1.0 / recording.sampleRate();
    target.writeTimeColumn(0, "Time (s)", interval, interval);
}

void DocumentAssembler::writeTail(StelvarDocument &target, int sweeps)
{
    target.writeNotes(QString(), "WaveSurfer file");
    target.writeTraceRecords(DocumentChannels::count(recording), sweeps);
    target.writeChannelRecords(DocumentChannels::count(recording));
}

// The document's size follows from the header and the sweeps' shapes: a
// file that declares more than the disk holds is refused before a byte is
// written, instead of filling the disk.
bool DocumentAssembler::roomForDocument(const QVector<qint64> &sweepScans)
{
    const qint64 needed = documentBytes(sweepScans);
    const qint64 room = document.room();
    if (room < 0 || needed <= room) {
        document.expectSize(needed);
        return true;
    }
    log(LogLine::Severity::Error, QString("Error: the document needs %1 bytes, but only %2 bytes can be written there")
                          .arg(needed).arg(room));
    return false;
}

qint64 DocumentAssembler::documentBytes(const QVector<qint64> &sweepScans)
{
    StelvarDocument counted;
    counted.openForCounting();
    writeHead(counted);
    int sweeps = 0;
    for (const qint64 scans : sweepScans) {
        if (scans == 0)
            continue;
        for (int c = 0; c < DocumentChannels::count(recording); ++c)
            counted.reserveDataColumn(int(scans), DocumentChannels::columnTitle(recording, c));
        ++sweeps;
    }
    writeTail(counted, sweeps);
    return counted.countedSize();
}

// Never backwards, never past the total.
void DocumentAssembler::advance(qint64 done)
{
    workDone = qBound(workDone, done, workTotal);
    if (progressSink)
        progressSink(workDone, workTotal);
}
