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
    // Opens a sweep and checks that it can be converted: 16-bit samples with
    // a row per channel, stored, and a scan count a document can hold. Sets
    // scansPerSweep and the block shape; the sweep stays open for
    // readSweepBlock until closeSweep.
    bool readSweep(const QString &sweepName);
    // The same for entry index of sweepNames, opened by its stored name, which
    // need not be valid UTF-8.
    bool readSweep(int index);
    // Raw samples of channels [firstChannel, firstChannel + channels) for
    // scans [firstScan, firstScan + scans), channel after channel. Logs
    // nothing, so that it may run on another thread: on failure the reader
    // keeps the text for reportReaderError.
    bool readSweepBlock(int firstChannel, int channels, qint64 firstScan, int scans,
                        qint16 *raw);
    void closeSweep();
    // The scans sweep index would convert, read quietly (0 for a sweep that
    // cannot be converted), for planning the work.
    qint64 plannedScans(int index);

    // The rate a time stamp must use: recordings of early versions are
    // corrected to the rate their timebase really ran at.
    static double trueSampleRate(double storedRate, const QString &version);

    QString versionString;
    QStringList sweepNames;
    // The names as the file stores them, entry for entry.
    QList<QByteArray> storedSweepNames;
    double sampleRate = 0;
    int channelCount = 0;
    int sweepCount = 0;
    int scansPerSweep = 0;
    QStringList channelNames;
    QStringList channelUnits;
    QVector<double> channelScales;
    QVector<QVector<double>> scalingCoefficients;
    // The open sweep is read in blocks of whole chunks: rows of channels by
    // scans, about samplesPerBlock samples each.
    int samplesPerBlock = 1 << 18;
    int channelsPerBlock = 0;
    int scansPerBlock = 0;

private:
    struct HeaderTables;
    bool reportNewReaderError(int failuresBefore);
    void readChannelTables(HeaderTables &header, const QString &namesPath,
                           const QString &unitsPath, const QString &scalesPath);
    void readFlatHeader(HeaderTables &header);
    QString readGroupedHeader(HeaderTables &header);
    static QString unusableHeader(const HeaderTables &header);
    bool openSweep(const QByteArray &storedName, const QString &sweepName);
    QString sweepProblem(const QString &sweepName, const QVector<qint64> &dimensions);
    void chooseBlockShape();

    Hdf5FileReader &reader;
    LogSink logSink;
};

#endif
