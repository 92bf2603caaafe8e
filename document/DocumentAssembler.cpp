#include "document/DocumentAssembler.h"

#include "document/StelvarDocument.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <limits>

DocumentAssembler::DocumentAssembler(WaveSurferRecording &recording, StelvarDocument &document)
    : recording(recording), document(document), sweepWriter(recording, document)
{
    sweepWriter.setProgressStep([this](qint64 bytes) { advance(workDone + bytes); });
}

int DocumentAssembler::sweepsWrittenLast() const
{
    return sweepsWritten;
}

const QVector<int> &DocumentAssembler::scansWrittenLast() const
{
    return scansWritten;
}

void DocumentAssembler::setProgressSink(const ProgressSink &sink)
{
    progressSink = sink;
}

void DocumentAssembler::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
    sweepWriter.setCancelFlag(flag);
}

bool DocumentAssembler::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

DocumentAssembler::Result DocumentAssembler::writeDocument()
{
    if (!recording.readFileHeader()) {
        recording.log("Error: problem reading WaveSurfer header");
        return Result::Failed;
    }
    recording.listSweeps();
    if (!countsFit()) {
        recording.closeSweeps();
        return Result::Failed;
    }
    const QVector<qint64> sweepWork = planWork();
    const int channels = recording.channelCount();
    sweepWriter.prepare(channels > 0 ? workTotal / (2 * channels) : 0);

    // The counts are written as if every sweep were readable and put right
    // once the sweeps are done, so the sweeps are read in one pass.
    const int channelCount = recording.documentChannelCount();
    document.setChannels(recording.documentChannelNames(), recording.documentChannelUnits());
    document.writeHeader(recording.sweepCount() * channelCount + 1);
    const double interval = 1.0 / recording.sampleRate();
    document.writeTimeColumn(0, "Time (s)", interval, interval);

    sweepsWritten = 0;
    scansWritten.clear();
    int timePointCount = 0;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        if (cancelled()) {
            recording.closeSweeps();
            return Result::Cancelled;
        }
        const QString &sweepName = recording.sweepNames().at(s);
        const qint64 doneBefore = workDone;
        SweepWriter::Result result = SweepWriter::Result::Failed;
        if (recording.readSweep(s)) {
            result = sweepWriter.writeSweepColumns();
            recording.closeSweep();
        }
        if (result == SweepWriter::Result::Cancelled) {
            recording.closeSweeps();
            return Result::Cancelled;
        }
        if (result == SweepWriter::Result::Failed) {
            recording.log("Error: problem reading WaveSurfer sweep named : " + sweepName);
        } else {
            if (sweepsWritten == 0)
                timePointCount = recording.scansPerSweep();
            ++sweepsWritten;
            scansWritten.append(recording.scansPerSweep());
        }
        // A sweep that failed counts as done, so that the total is reached.
        advance(doneBefore + sweepWork.at(s));
    }
    recording.closeSweeps();
    advance(workTotal);

    document.updateColumnCount(sweepsWritten * channelCount + 1);
    document.updateTimePointCount(timePointCount);
    document.writeNotes(QString(), "WaveSurfer file");
    document.writeTraceRecords(channelCount, sweepsWritten);
    document.writeChannelRecords(channelCount);

    if (recording.sweepCount() > 0 && sweepsWritten == 0) {
        recording.log("Error: none of the sweeps could be read");
        return Result::Failed;
    }
    return Result::Written;
}

// The document counts its columns and trace records in 32 bits.
bool DocumentAssembler::countsFit()
{
    const qint64 columns = qint64(recording.sweepCount()) * recording.documentChannelCount() + 1;
    if (columns <= std::numeric_limits<qint32>::max())
        return true;
    recording.log("Error: too many columns for one Stelvar document: " + QString::number(columns));
    return false;
}

// The work of each sweep in bytes of raw samples of the converted channels,
// known from the sweeps' dimensions before any sample is read.
QVector<qint64> DocumentAssembler::planWork()
{
    QVector<qint64> work;
    workDone = 0;
    workTotal = 0;
    for (int s = 0; s < recording.sweepCount(); ++s) {
        work.append(2 * qint64(recording.documentChannelCount()) * recording.plannedScans(s));
        workTotal += work.last();
    }
    return work;
}

// Never backwards, never past the total.
void DocumentAssembler::advance(qint64 done)
{
    workDone = qBound(workDone, done, workTotal);
    if (progressSink)
        progressSink(workDone, workTotal);
}
