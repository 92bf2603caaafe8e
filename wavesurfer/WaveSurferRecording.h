#ifndef WAVESURFERRECORDING_H
#define WAVESURFERRECORDING_H

#include "wavesurfer/HeaderTables.h"
#include "wavesurfer/Hdf5FileReader.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVector>

#include <functional>

class FailureWatch;

// What is known of the WaveSurfer file open in the reader: its header, its
// sweeps and the sweep open now. Every problem becomes a log line.
class WaveSurferRecording
{
public:
    // Lines that front ends complete with their own switches.
    enum class LineKind { Plain, DigitalLinesLeftOut };
    using LogSink = std::function<void(const QString &line, LineKind kind)>;

    explicit WaveSurferRecording(Hdf5FileReader &reader);

    void setLogSink(const LogSink &sink);
    void log(const QString &line, LineKind kind = LineKind::Plain) const;

    // Copies the reader's failure text, if any, to the log.
    bool reportReaderError();
    // Reads the header group, which must be the reader's current group.
    bool readHeader();
    // Opens the file's header group, reads it and closes it again. False when
    // the header cannot be trusted: a read inside it failed, or it was refused.
    bool readFileHeader();

    // Lists the sweeps of the layout read last, in name order: the root
    // group's objects whose names contain "sweep", or the trials of a
    // recording made before WaveSurfer 0.8. The root group stays open for the
    // sweeps until closeSweeps.
    void findSweeps();
    void closeSweeps();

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
    // The open sweep's digital values for scans [firstScan, firstScan +
    // scans), one per scan, bit i being line i. Logs nothing.
    bool readDigitalBlock(qint64 firstScan, int scans, quint32 *bits);
    void closeSweep();
    // The scans sweep index would convert, read quietly (0 for a sweep that
    // cannot be converted), for planning the work.
    qint64 plannedScans(int index);

    // Whether sweeps get a column per active digital input line, after the
    // analog ones. Set before the header is read: without it, the header's
    // lines are only noted in the log.
    void setDigitalIncluded(bool included);

    // The header read last. Positions 0 to channelCount - 1 of the channel
    // tables are the converted channels; the tables may be longer.
    const QString &versionString() const { return header.version; }
    double sampleRate() const { return header.sampleRate; }
    double recordedSampleRate() const { return header.recordedRate; }
    int channelCount() const { return header.channelCount; }
    const QStringList &channelNames() const { return header.names; }
    const QStringList &channelUnits() const { return header.units; }
    const QVector<double> &channelScales() const { return header.scales; }
    const QVector<QVector<double>> &scalingCoefficients() const { return header.coefficients; }
    const QVector<double> &recordedScales() const { return header.recordedScales; }
    bool calibrated() const { return header.calibrated; }
    QString layoutName() const;
    // The active digital lines, and those the documents hold.
    const QStringList &digitalLineNames() const { return header.digitalNames; }
    int convertedLineCount() const;

    const QStringList &sweepNames() const { return sweeps; }
    int sweepCount() const { return sweeps.size(); }

    // The sweep opened last, read in blocks of whole chunks: rows of channels
    // by scans, about samplesPerBlock samples each.
    int scansPerSweep() const { return scans; }
    int channelsPerBlock() const { return blockChannels; }
    int scansPerBlock() const { return blockScans; }
    void setSamplesPerBlock(int samples) { samplesPerBlock = samples; }

private:
    bool reportNewReaderError(const FailureWatch &watch);
    static QString digitalNote(const QStringList &lines);
    bool isTrial(const QByteArray &storedName);
    bool holdsTrials();
    void openSamples(const QByteArray &storedName);
    bool openDigitalOnlySweep(int index);
    bool openDigitalScans(int index);
    QString openedDigitalProblem(int index, const FailureWatch &watch);
    QString digitalProblem(const QString &sweepName, const QVector<qint64> &dimensions,
                           const Hdf5FileReader::IntegerType &type);
    qint64 plannedDigitalScans(int index);
    bool openSweep(const QByteArray &storedName, const QString &sweepName);
    bool acceptSweep(const FailureWatch &watch, const QString &problem);
    QString sweepProblem(const QString &sweepName, const QVector<qint64> &dimensions);
    QString openedSweepProblem(const QString &sweepName, const FailureWatch &watch);
    QString storageProblem(Hdf5FileReader::Slot slot, const QString &name);
    QString partlyStoredProblem(Hdf5FileReader::Slot slot, const QString &sweepName);
    void warnIfPartlyStored(Hdf5FileReader::Slot slot, const QString &sweepName);
    QString repeatedSweepProblem(Hdf5FileReader::Slot slot, const QString &sweepName);
    void chooseBlockShape();

    Hdf5FileReader &reader;
    LogSink logSink;
    HeaderTables header;
    QStringList sweeps;
    // The names as the file stores them, entry for entry.
    QList<QByteArray> storedSweepNames;
    // The sweep converted from each object of the file, by its address.
    QHash<quint64, QString> sweepOfObject;
    int scans = 0;
    int samplesPerBlock = 1 << 18;
    int blockChannels = 0;
    int blockScans = 0;
    bool digitalIncluded = false;
    // Whether the file's root holds trials, for a header without a version.
    bool trialsFound = false;
};

#endif
