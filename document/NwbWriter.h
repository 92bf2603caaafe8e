#ifndef NWBWRITER_H
#define NWBWRITER_H

#include "document/NwbContent.h"

#include <QString>

#include <functional>
#include <memory>

// Writes an NWB 2.7.0 file through a descriptor: the session, then each
// sweep's series as its samples come, then the table of sweeps. Each analog
// channel of a sweep is a TimeSeries in /acquisition: the raw int16 samples
// with a factor and an offset where its scaling is linear, else the scaled
// values as float64; each digital line is a series of 0 and 1 of its own.
// The same content fed the same way gives the same bytes.
//
// Use: begin; for each sweep beginSweep, its samples in scan order (each
// channel and the lines on their own), endSweep (or dropSweep when it is
// lost); finish. A call that fails returns false and error() says why; the
// file is then only fit to be removed.
class NwbWriter
{
public:
    // Starts the threads that compress chunks, now: a confined process may
    // start none later. Zero threads compress on the caller's.
    explicit NwbWriter(int compressionThreads);
    ~NwbWriter();
    NwbWriter(const NwbWriter &) = delete;
    NwbWriter &operator=(const NwbWriter &) = delete;

    // descriptor: a regular file open for reading and writing, emptied.
    bool begin(int descriptor, const NwbContent &content);
    bool beginSweep(int sweep);
    // Channels whose scaling NwbChannel::storesRaw() take raw samples,
    // the others scaled values.
    bool writeSamples(int channel, const qint16 *raw, qint64 count);
    bool writeValues(int channel, const double *values, qint64 count);
    // One word per scan, bit i being digital line i.
    bool writeLines(const quint32 *bits, qint64 count);
    // False when a series of the sweep lacks scans.
    bool endSweep();
    // Removes what the open sweep wrote: it is not in the file.
    bool dropSweep();
    bool finish();

    QString error() const;

private:
    struct State;
    // Runs step unless an earlier call failed; a failure is kept in error().
    bool guarded(const std::function<void()> &step);

    std::unique_ptr<State> state;
};

#endif
