#ifndef BENCHRECORDING_H
#define BENCHRECORDING_H

#include <QString>

#include <vector>

// A generated WaveSurfer-like recording: flat header, 8 channels (or fewer)
// in mV with 4 scaling coefficients each. Either sweeps written whole (10), or
// one sweep appended as a continuous acquisition writes it: chunks of 20,000
// scans by every channel, the data set extended chunk after chunk. With digital,
// the header lists 8 active digital input lines and each sweep holds their
// values (uint8, one per scan) in digitalScans.
struct BenchRecording
{
    static const int maxChannels = 8;
    static const int lines = 8;

    int channels = maxChannels;
    qint64 megabytes = 1024;
    // When set, the scans of a sweep instead of a size in megabytes.
    qint64 scans = 0;
    // Recordings of different seeds hold different samples.
    quint32 seed = 0;
    bool deflate = false;
    bool singleSweep = false;
    bool digital = false;
    // Sweeps written whole.
    int wholeSweeps = 10;

    int sweeps() const { return singleSweep ? 1 : wholeSweeps; }
    qint64 scansPerSweep() const;
    double rawBytes() const;
    QString description() const;

    void generate(const QString &path) const;
    // One plain HDF5 read of every sweep; returns the seconds it took.
    double readAll(const QString &path) const;

    mutable std::vector<qint16> buffer;
};

#endif
