#ifndef SAMPLERECORDING_H
#define SAMPLERECORDING_H

#include <hdf5.h>

#include <QStringList>
#include <QVector>

#include <vector>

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
    };

    Layout layout = Layout::Flat;
    double sampleRate = 20000;
    // The active analog channels.
    QStringList names;
    QStringList units;
    QVector<double> scales;
    QVector<QVector<double>> coefficients;
    // Every digital line the header lists, with its active flag.
    QStringList lineNames;
    QVector<int> lineActive;
    hid_t lineType = H5T_STD_U8LE;
    // Digital values stored in deflated chunks of this shape when given.
    std::vector<hsize_t> lineChunk;
    QVector<Sweep> sweeps;

    void write(const QString &path) const;
    QStringList activeLines() const;
    // The document of the listed sweeps, with or without the digital lines.
    QByteArray expectedDocument(const QVector<int> &kept, bool digital) const;
    // The rate a document's time column uses.
    double documentRate() const;
    double analogValue(int channel, qint16 raw) const;

    // Samples and digital values that visit many values and every line.
    static QVector<qint16> samples(int scans, int seed);
    static QVector<quint32> bitsOf(int scans, int lines, int seed);
};

#endif
