#ifndef NWBSERIES_H
#define NWBSERIES_H

// For the NWB writer's sources only: it includes HDF5.
#include "document/ChunkCompressor.h"
#include "document/Hdf5Output.h"

#include <QString>

#include <deque>
#include <memory>
#include <vector>

// The TimeSeries of one sweep, written a chunk at a time: each chunk is
// filled in scan order, compressed on the compressor's threads and written
// whole, in the order it was filled, so that the file's layout depends on
// the samples alone. At most a few chunks per thread wait in memory.
class NwbSeries
{
public:
    struct Layout
    {
        QString name;
        QString objectId;
        QString description;
        QString unit;
        QString continuity;
        hid_t type = -1; // H5T_STD_I16LE, H5T_IEEE_F64LE or H5T_STD_U8LE
        qint64 scans = 0;
        double conversion = 1;
        double offset = 0;
        double rate = 0;
        double startingTime = 0;
    };

    NwbSeries(ChunkCompressor &compressor, int compressionLevel);
    ~NwbSeries();

    // A series in parent; its index in the sweep.
    int create(hid_t parent, const Layout &layout);
    void append(int series, const void *values, qint64 count);
    int count() const { return int(series.size()); }
    const QString &name(int index) const;
    qint64 scans(int index) const;
    bool isComplete() const;
    // Writes every chunk still waiting and closes the sweep's series.
    void close();
    // Forgets the sweep's chunks unwritten and closes its series.
    void discard();

private:
    struct Series;
    struct Pending
    {
        std::shared_ptr<Hdf5Output::Handle> dataset;
        hsize_t offset;
        std::shared_ptr<ChunkCompressor::Chunk> chunk;
    };

    void sendChunk(Series &s);
    void writeReady(bool all);
    void writeChunk(const Pending &pending);

    ChunkCompressor &compressor;
    const int level;
    std::vector<std::unique_ptr<Series>> series;
    std::deque<Pending> pending;
};

#endif
