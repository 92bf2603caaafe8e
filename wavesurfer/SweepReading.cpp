#include "ui/FileConverter.h"

// A sweep is judged only by the reads made here: a failure text left by an
// earlier sweep or by the header must not drop every later sweep of the file.
bool FileConverter::readSweep(const QString &sweepName)
{
    const int failuresBefore = reader.failureCount();
    reader.openDataSet(sweepName, "analogScans");
    // Reading after a failed open would only replace the open's text with a
    // less telling one.
    QVector<QVector<qint16>> rawRows;
    if (reader.failureCount() == failuresBefore)
        rawRows = reader.readInt16Matrix();
    reader.closeDataSet();

    scansPerSweep = rawRows.isEmpty() ? 0 : rawRows.first().size();
    if (reportNewReaderError(failuresBefore) || scansPerSweep == 0)
        return false;
    if (rawRows.size() < channelCount) {
        append("Error: sweep holds fewer rows of samples than channels: " + sweepName);
        return false;
    }

    scaledSweep.resize(channelCount);
    for (int i = 0; i < channelCount; ++i) {
        QVector<double> row(scansPerSweep);
        Hdf5FileReader::scaleSamples(rawRows.at(i), channelScales.at(i),
                                     scalingCoefficients.at(i), row);
        scaledSweep[i] = row;
    }
    return true;
}
