#ifndef WAVESURFERRECORDING_H
#define WAVESURFERRECORDING_H

#include "wavesurfer/HeaderTables.h"
#include "wavesurfer/Hdf5FileReader.h"
#include "wavesurfer/LogLine.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVector>

class FailureWatch;

// What is known of the WaveSurfer file open in the reader: its header, its
// sweeps and the sweep open now. Every problem becomes a log line.
class WaveSurferRecording
{
public:
    explicit WaveSurferRecording(Hdf5FileReader &reader);

    void setLogSink(const LogLineSink &sink);

    // Opens the recording at path in the reader: a file named as WaveSurfer
    // names its recordings, ".h5", that HDF5 can open.
    void openFile(const QString &path);
    // The same for a file another process opened (see Hdf5FileReader).
    void openFile(const QString &path, int descriptor, WorkerFiles::InputProblem problem);
    // After openFile: logs why the file did not open, then a line naming it
    // (name, as the log calls the file) as no recording, or as damaged when
    // it begins like an HDF5 file. False when the file opened.
    bool reportOpenFailure(const LogLine::Subject &subject);
    // A failure of the reader in words, WaveSurfer's for what the reader
    // leaves to its caller.
    static QString failureText(const Hdf5FileReader::Failure &failure);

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

    // Opens a sweep and checks, reading no sample, that it can be converted:
    // 16-bit samples with a row per channel, stored, and a scan count a
    // document can hold. Sets
    // scansPerSweep and the block shape; the sweep stays open for
    // readSweepBlock until closeSweep.
    bool openSweep(const QString &sweepName);
    // The same for entry index of sweepNames, opened by its stored name, which
    // need not be valid UTF-8.
    bool openSweep(int index);
    // Raw samples of channels [firstChannel, firstChannel + channels) for
    // scans [firstScan, firstScan + scans), channel after channel. Logs
    // nothing, so that it may run on another thread: on failure the reader
    // keeps the failure for reportReaderError.
    bool readSweepBlock(int firstChannel, int channels, qint64 firstScan, int scans,
                        qint16 *raw);
    // The open sweep's digital values for scans [firstScan, firstScan +
    // scans), one per scan, bit i being line i. Logs nothing.
    bool readDigitalBlock(qint64 firstScan, int scans, quint32 *bits);
    void closeSweep();
    // The scans sweep index would convert, read quietly (0 for a sweep that
    // cannot be converted), for planning the work. A sweep found convertible
    // here is not checked again when openSweep opens it for its samples.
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
    void log(LogLine::Severity severity, const QString &text, LogLine::Kind kind = LogLine::Kind::Plain) const;
    void logFact(const LogLine &line) const;
    void logReaderFailure() const;
    bool reportNewReaderError(const FailureWatch &watch);
    static QString digitalNote(const QStringList &lines);
    bool isTrial(const QByteArray &storedName);
    bool holdsTrials();
    void openSamples(const QByteArray &storedName);
    bool openDigitalOnlySweep(int index);
    bool openDigitalScans(int index);
    // What a check of a sweep's samples or digital lines found: its scans,
    // and what keeps it from being converted (empty when nothing does).
    struct SweepCheck
    {
        int scans = 0;
        QString problem;
    };
    SweepCheck openCheckedDigitalLines(int index, const FailureWatch &watch, int analogScans);
    SweepCheck checkDigitalLines(const QString &sweepName, const QVector<qint64> &dimensions,
                                 const Hdf5FileReader::IntegerType &type, int analogScans) const;
    qint64 plannedDigitalScans(int index);
    bool openCheckedSamples(const QByteArray &storedName, const QString &sweepName, int index);
    bool acceptSweep(const FailureWatch &watch, const QString &problem);
    SweepCheck checkSamples(const QString &sweepName, const QVector<qint64> &dimensions);
    SweepCheck checkOpenedSamples(const QString &sweepName, const FailureWatch &watch);
    QString storageProblem(Hdf5FileReader::Slot slot, const QString &name);
    QString partlyStoredProblem(Hdf5FileReader::Slot slot, const QString &sweepName);
    void warnIfPartlyStored(Hdf5FileReader::Slot slot, const QString &sweepName);
    QString repeatedSweepProblem(Hdf5FileReader::Slot slot, const QString &sweepName);
    void chooseBlockShape();

    Hdf5FileReader &reader;
    LogLineSink logSink;
    HeaderTables header;
    QStringList sweeps;
    // The names as the file stores them, entry for entry.
    QList<QByteArray> storedSweepNames;
    // Entry for entry, the scans plannedScans found convertible; 0 for a sweep
    // not planned or not convertible.
    QVector<int> checkedScans;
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
