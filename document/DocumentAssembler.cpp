#include "document/DocumentAssembler.h"

#include "document/StelvarDocument.h"
#include "wavesurfer/WaveSurferRecording.h"

DocumentAssembler::DocumentAssembler(Hdf5FileReader &reader, WaveSurferRecording &recording,
                                     StelvarDocument &document)
    : reader(reader), recording(recording), document(document)
{
}

void DocumentAssembler::setProgressSink(const ProgressSink &sink)
{
    progressSink = sink;
}

void DocumentAssembler::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
}

bool DocumentAssembler::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

DocumentAssembler::Result DocumentAssembler::writeDocument()
{
    reader.openGroup("/header/");
    // A header read that failed part-way leaves a text behind: the tables it
    // filled cannot be trusted, so it counts as unreadable too.
    if (!recording.readHeader() || reader.hasError()) {
        recording.log("Error: problem reading WaveSurfer header");
        reader.closeGroup();
        reader.closeFile();
        return Result::Failed;
    }
    reader.closeGroup();
    reader.openGroup("/");
    findSweeps();

    // The counts are written as if every sweep were readable and put right
    // once the sweeps are done, so the sweeps are read in one pass.
    const int channelCount = recording.channelCount;
    document.setChannels(recording.channelNames, recording.channelUnits);
    document.writeHeader(recording.sweepCount * channelCount + 1);
    const double interval = 1.0 / recording.sampleRate;
    document.writeTimeColumn(0, "Time (s)", interval, interval);

    int sweepsWritten = 0;
    int timePointCount = 0;
    qint64 sweepsDone = 0;
    for (const QString &sweepName : qAsConst(recording.sweepNames)) {
        if (cancelled()) {
            reader.closeGroup();
            return Result::Cancelled;
        }
        if (!recording.readSweep(sweepName)) {
            recording.log("Error: problem reading WaveSurfer sweep named : " + sweepName);
        } else {
            if (sweepsWritten == 0)
                timePointCount = recording.scansPerSweep;
            writeSweepColumns();
            ++sweepsWritten;
        }
        if (progressSink)
            progressSink(++sweepsDone, recording.sweepCount);
    }
    reader.closeGroup();

    document.updateColumnCount(sweepsWritten * channelCount + 1);
    document.updateTimePointCount(timePointCount);
    document.writeNotes(QString(), "WaveSurfer file");
    document.writeTraceRecords(channelCount, sweepsWritten);
    document.writeChannelRecords(channelCount);

    if (recording.sweepCount > 0 && sweepsWritten == 0) {
        recording.log("Error: none of the sweeps could be read");
        return Result::Failed;
    }
    return Result::Written;
}

void DocumentAssembler::findSweeps()
{
    recording.sweepNames.clear();
    recording.sweepCount = 0;
    const int objects = reader.objectCount();
    for (int i = 0; i < objects; ++i) {
        const QString name = reader.objectName(i);
        if (name.contains("sweep")) {
            recording.sweepNames.append(name);
            ++recording.sweepCount;
        }
    }
}

void DocumentAssembler::writeSweepColumns()
{
    for (int i = 0; i < recording.channelCount; ++i) {
        const QString title = recording.channelNames.at(i) + " (" + recording.channelUnits.at(i) + ")";
        document.writeDataColumn(recording.scansPerSweep, title, recording.scaledSweep.at(i).constData());
    }
}
