#include "wavesurfer/WaveSurferRecording.h"

// A sweep is judged only by the reads made here: a failure text left by an
// earlier sweep or by the header must not drop every later sweep of the file.
bool WaveSurferRecording::readSweep(const QString &sweepName)
{
    const int failuresBefore = reader.failureCount();
    reader.openDataSet(sweepName, "analogScans");
    // Reading after a failed open would only replace the open's text with a
    // less telling one.
    if (reader.failureCount() == failuresBefore)
        reader.readInt16Matrix(rawSweep);
    else
        rawSweep.clear();
    reader.closeDataSet();

    scansPerSweep = rawSweep.isEmpty() ? 0 : rawSweep.first().size();
    if (reportNewReaderError(failuresBefore) || scansPerSweep == 0)
        return false;
    if (rawSweep.size() < channelCount) {
        log("Error: sweep holds fewer rows of samples than channels: " + sweepName);
        return false;
    }

    // The rows of the previous sweep are refilled in place: a sweep of the
    // same length then costs no allocation, and every value is overwritten.
    scaledSweep.resize(channelCount);
    for (int i = 0; i < channelCount; ++i) {
        QVector<double> &row = scaledSweep[i];
        row.resize(scansPerSweep);
        Hdf5FileReader::scaleSamples(rawSweep.at(i), channelScales.at(i),
                                     scalingCoefficients.at(i), row);
    }
    return true;
}
