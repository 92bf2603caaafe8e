#include "ui/FileConverter.h"

bool FileConverter::writeDocument()
{
    reader.openGroup("/header/");
    // A header read that failed part-way leaves a text behind: the tables it
    // filled cannot be trusted, so it counts as unreadable too.
    if (!readHeader() || reader.hasError()) {
        append("Error: problem reading WaveSurfer header");
        reader.closeGroup();
        reader.closeFile();
        return false;
    }
    reader.closeGroup();
    reader.openGroup("/");

    sweepNames.clear();
    sweepCount = 0;
    const int objects = reader.objectCount();
    for (int i = 0; i < objects; ++i) {
        const QString name = reader.objectName(i);
        if (name.contains("sweep")) {
            sweepNames.append(name);
            ++sweepCount;
        }
    }

    // The counts are written as if every sweep were readable and put right
    // once the sweeps are done, so the sweeps are read in one pass.
    document.setChannels(channelNames, channelUnits);
    document.writeHeader(sweepCount * channelCount + 1);
    const double interval = 1.0 / sampleRate;
    document.writeTimeColumn(0, "Time (s)", interval, interval);

    int sweepsWritten = 0;
    int timePointCount = 0;
    for (const QString &sweepName : qAsConst(sweepNames)) {
        if (!readSweep(sweepName)) {
            append("Error: problem reading WaveSurfer sweep named : " + sweepName);
            continue;
        }
        if (sweepsWritten == 0)
            timePointCount = scansPerSweep;
        writeSweepColumns();
        ++sweepsWritten;
    }
    reader.closeGroup();

    document.updateColumnCount(sweepsWritten * channelCount + 1);
    document.updateTimePointCount(timePointCount);
    document.writeNotes(QString(), "WaveSurfer file");
    document.writeTraceRecords(channelCount, sweepsWritten);
    document.writeChannelRecords(channelCount);

    if (sweepCount > 0 && sweepsWritten == 0) {
        append("Error: none of the sweeps could be read");
        return false;
    }
    return true;
}

void FileConverter::writeSweepColumns()
{
    for (int i = 0; i < channelCount; ++i) {
        const QString title = channelNames.at(i) + " (" + channelUnits.at(i) + ")";
        document.writeDataColumn(scansPerSweep, title, scaledSweep.at(i).constData());
    }
}
