#ifndef WAVESURFERRECORDING_H
#define WAVESURFERRECORDING_H

#include "wavesurfer/Hdf5FileReader.h"

#include <QStringList>
#include <QVector>

#include <functional>

// What is known of the WaveSurfer file open in the reader: its header, its
// sweep names and the sweep read last. Every problem becomes a log line.
class WaveSurferRecording
{
public:
    using LogSink = std::function<void(const QString &line)>;

    explicit WaveSurferRecording(Hdf5FileReader &reader);

    void setLogSink(const LogSink &sink);
    void log(const QString &line) const;

    // Copies the reader's failure text, if any, to the log.
    bool reportReaderError();
    // Reads the header group, which must be the reader's current group.
    bool readHeader();
    // One sweep's samples, scaled into scaledSweep.
    bool readSweep(const QString &sweepName);

    // The rate a time stamp must use: recordings of early versions are
    // corrected to the rate their timebase really ran at.
    static double trueSampleRate(double storedRate, const QString &version);

    QString versionString;
    QStringList sweepNames;
    double sampleRate = 0;
    int channelCount = 0;
    int sweepCount = 0;
    int scansPerSweep = 0;
    QStringList channelNames;
    QStringList channelUnits;
    QVector<double> channelScales;
    QVector<QVector<double>> scalingCoefficients;
    QVector<QVector<double>> scaledSweep;

private:
    struct HeaderTables;
    bool reportNewReaderError(int failuresBefore);
    void readChannelTables(HeaderTables &header, const QString &namesPath,
                           const QString &unitsPath, const QString &scalesPath);
    void readFlatHeader(HeaderTables &header);
    QString readGroupedHeader(HeaderTables &header);
    static QString unusableHeader(const HeaderTables &header);

    Hdf5FileReader &reader;
    LogSink logSink;
    // Raw rows of the sweep read last, kept so that the next sweep reuses them.
    QVector<QVector<qint16>> rawSweep;
};

#endif
