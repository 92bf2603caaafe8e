#ifndef HEADERLAYOUTS_H
#define HEADERLAYOUTS_H

#include "wavesurfer/HeaderTables.h"
#include "wavesurfer/Hdf5FileReader.h"

#include <functional>

// The layouts a WaveSurfer header comes in, read into HeaderTables: flat
// (the tables straight in the header group), grouped (in its Acquisition
// group) and trial (WaveSurfer before 0.8, without a version). Each read is
// followed by the recording's report of a reader failure.
class HeaderLayouts
{
public:
    // Logs the reader's failure text, if any; true when there is one.
    using ReportReaderError = std::function<bool()>;

    HeaderLayouts(Hdf5FileReader &reader, const ReportReaderError &reportReaderError);

    // Reads the header group, which must be the reader's current group. The
    // sample rate is the one a time stamp must use: recordings of early
    // versions are corrected to the rate their timebase really ran at.
    // Returns the line that refuses the header, or nothing.
    QString read(HeaderTables &tables, bool trialsFound);

private:
    static double trueSampleRate(double storedRate, const QString &version);
    static double timebaseRate(double storedRate);
    void readChannelTables(HeaderTables &tables, const QString &namesPath,
                           const QString &unitsPath, const QString &scalesPath);
    void readFlat(HeaderTables &tables);
    QString readGrouped(HeaderTables &tables);
    void readTrial(HeaderTables &tables);
    void readDigitalLines(HeaderTables &tables, const QString &namesPath, const QString &activePath);

    Hdf5FileReader &reader;
    ReportReaderError reportReaderError;
};

#endif
