#ifndef SAMPLERECORDING_H
#define SAMPLERECORDING_H

#include <hdf5.h>

#include <QStringList>
#include <QVector>

#include <limits>
#include <optional>
#include <vector>

class Hdf5Fixture;

// A small recording of any layout, with analog channels and digital input
// lines, that writes itself as WaveSurfer would and works out, value by
// value and byte by byte, the document it must give.
struct SampleRecording
{
    enum class Layout { Flat, Grouped, Trial };
    struct Sweep
    {
        // One row per active analog channel.
        QVector<QVector<qint16>> analog;
        // One value per scan, bit i being active line i.
        QVector<quint32> bits;
        bool withoutDigitalScans = false;
        // Rows stored, when more than the channels: the last channel's
        // samples fill the rest.
        qint64 rows = 0;
        // Stored in chunks of this shape, deflated on request, when given.
        std::vector<hsize_t> chunk{};
        bool deflate = false;
        // Stored as doubles, which cannot be read as samples.
        bool storedAsDoubles = false;
        // Seconds from the run's start, stored when finite.
        double timestamp = std::numeric_limits<double>::quiet_NaN();
    };

    Layout layout = Layout::Flat;
    // Empty: the layout's own ("0.982" flat, "1.0.2" grouped, none for trials).
    QString version;
    double sampleRate = 20000;
    // The analog channels the header lists: all of them active, unless the
    // grouped layout names others in activeNames.
    QStringList names;
    // Grouped: the active channels, by default names.
    std::optional<QStringList> activeNames;
    // Each table is written at its own length.
    QStringList units;
    QVector<double> scales;
    QVector<QVector<double>> coefficients;
    // Header tables not written, by name, such as "AIChannelUnits".
    QStringList leftOut;
    // Every digital line the header lists, with its active flag.
    QStringList lineNames;
    QVector<int> lineActive;
    hid_t lineType = H5T_STD_U8LE;
    // Digital values stored in deflated chunks of this shape when given.
    std::vector<hsize_t> lineChunk;
    QVector<Sweep> sweeps;
    // The header's clock at the run's start, stored when given.
    QVector<double> clockAtRunStart;

    void write(const QString &path) const;
    void writeHeader(Hdf5Fixture &file) const;
    QStringList activeLines() const;
    // The document of the listed sweeps, with or without the digital lines.
    QByteArray expectedDocument(const QVector<int> &kept, bool digital = false) const;
    // The rate a document's time column uses.
    double documentRate() const;
    double analogValue(int channel, qint16 raw) const;

    // Samples and digital values that visit many values and every line.
    static QVector<qint16> samples(int scans, int seed);
    static QVector<quint32> bitsOf(int scans, int lines, int seed);

    // One channel Vm in mV (scale 2, coefficients 0, 1) at 10 kHz, a sweep per entry.
    // A sweep flagged in storedAsDoubles is stored as doubles.
    static SampleRecording oneChannel(const QVector<QVector<qint16>> &sweeps,
                                      const QVector<bool> &storedAsDoubles = {});
    // The same channel with sweepCount sweeps, each the ramp 0, 1, 2, ... of scans samples.
    static SampleRecording ramp(int sweepCount, int scans);
    // Two channels (Vm in mV, Im in pA) at 20 kHz; every sweep holds the same samples.
    static SampleRecording twoChannels(int sweepCount, int scans);
    // Two channels (Vm in mV, Im in pA) at 20 kHz with scales and linear
    // coefficients of their own, and no sweeps yet.
    static SampleRecording vmAndIm(Layout layout);
    // Appends count sweeps of scans samples that differ per channel and
    // sweep, with the active lines' values.
    void addSweeps(int count, int scans);
};

#endif
