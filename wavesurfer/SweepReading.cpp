#include "wavesurfer/WaveSurferRecording.h"

#include <limits>

// A sweep is judged only by the reads made here: a failure text left by an
// earlier sweep or by the header must not drop every later sweep of the file.
bool WaveSurferRecording::readSweep(const QString &sweepName)
{
    return openSweep(sweepName.toUtf8(), sweepName);
}

bool WaveSurferRecording::readSweep(int index)
{
    return openSweep(storedSweepNames.at(index), sweepNames.at(index));
}

bool WaveSurferRecording::openSweep(const QByteArray &storedName, const QString &sweepName)
{
    const int failuresBefore = reader.failureCount();
    scansPerSweep = 0;
    reader.openDataSet(storedName, "analogScans");
    // Checking after a failed open would only replace the open's text with a
    // less telling one.
    QVector<qint64> dimensions;
    if (reader.failureCount() == failuresBefore && reader.checkInt16Samples())
        dimensions = reader.currentDimensions();
    QString problem;
    if (reader.failureCount() == failuresBefore)
        problem = sweepProblem(sweepName, dimensions);
    if (problem.isEmpty() && reader.failureCount() == failuresBefore)
        chooseBlockShape();
    if (reportNewReaderError(failuresBefore) || !problem.isEmpty()) {
        if (!problem.isEmpty())
            log(problem);
        closeSweep();
        return false;
    }
    return true;
}

// Every test that needs no samples; the dimensions are those of a 16-bit
// matrix. A sweep only partly stored (an acquisition that stopped while
// writing) is still converted, with a warning.
QString WaveSurferRecording::sweepProblem(const QString &sweepName, const QVector<qint64> &dimensions)
{
    const qint64 rows = dimensions.value(0);
    const qint64 scans = dimensions.value(1);
    if (rows == 0 || scans == 0)
        return "Error: sweep holds no samples: " + sweepName;
    if (scans <= std::numeric_limits<qint32>::max())
        scansPerSweep = int(scans);
    if (rows < channelCount)
        return "Error: sweep holds fewer rows of samples than channels: " + sweepName;
    if (scans > std::numeric_limits<qint32>::max())
        return "Error: sweep holds more scans than a document column can count: " + sweepName;
    switch (reader.currentStorage()) {
    case Hdf5FileReader::Storage::None:
        return "Error: sweep holds no stored samples: " + sweepName;
    case Hdf5FileReader::Storage::Partial:
        log("Warning: sweep only partly stored, missing samples are zero: " + sweepName);
        break;
    case Hdf5FileReader::Storage::Complete:
        break;
    }
    return QString();
}

// Whole chunks per block, so that a compressed chunk is decoded only once,
// and only the rows of converted channels, however many rows the sweep has.
void WaveSurferRecording::chooseBlockShape()
{
    const QVector<qint64> chunk = reader.currentChunkDimensions();
    const qint64 chunkRows = chunk.size() == 2 ? qMax<qint64>(1, chunk.at(0)) : channelCount;
    const qint64 chunkScans = chunk.size() == 2 ? qMax<qint64>(1, chunk.at(1)) : 1;
    channelsPerBlock = int(qBound<qint64>(1, chunkRows, qMax(channelCount, 1)));
    qint64 scans = qMax<qint64>(1, samplesPerBlock / channelsPerBlock);
    scans = qMax<qint64>(1, scans / chunkScans) * chunkScans;
    // A chunk far wider than a block is read a part at a time: memory stays
    // bounded, at the cost of decoding such a chunk more than once.
    scans = qMin<qint64>(scans, qMax<qint64>(1, 4 * qint64(samplesPerBlock) / channelsPerBlock));
    scansPerBlock = int(qMin<qint64>(scans, scansPerSweep));
}

bool WaveSurferRecording::readSweepBlock(int firstChannel, int channels, qint64 firstScan,
                                         int scans, qint16 *raw)
{
    return reader.readInt16Block(firstChannel, channels, firstScan, scans, raw);
}

void WaveSurferRecording::closeSweep()
{
    reader.closeDataSet();
}

qint64 WaveSurferRecording::plannedScans(int index)
{
    const int failuresBefore = reader.failureCount();
    reader.openDataSet(storedSweepNames.at(index), "analogScans");
    const QVector<qint64> dimensions = reader.currentDimensions();
    reader.closeDataSet();
    if (reader.failureCount() != failuresBefore || dimensions.size() != 2
        || dimensions.at(0) < channelCount
        || dimensions.at(1) > std::numeric_limits<qint32>::max())
        return 0;
    return dimensions.at(1);
}
