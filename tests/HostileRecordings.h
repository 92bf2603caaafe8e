#ifndef HOSTILERECORDINGS_H
#define HOSTILERECORDINGS_H

#include <QString>
#include <QtGlobal>

class Hdf5Fixture;

// Recordings built to hurt: tiny files that declare or unpack to far more
// than they hold, for the tests of damaged recordings and as fuzzer seeds.
// Each has a flat header of two channels.
namespace HostileRecordings {

void writeHeader(Hdf5Fixture &file, double rate = 20000.0, bool coefficients = true);

// 2 x 2^log2Scans scans declared, one chunk of 2 x 4096 stored.
void hugeSweepOneChunk(const QString &path, int log2Scans);
// One sweep and links more names to it.
void hardLinkedSweeps(const QString &path, int links);
// Chunks of 2 x 1024 samples declared, each stored as deflated zeros that
// inflate to the given size.
void zipBomb(const QString &path, int inflatedBytes);
// Chunks of more than a decoded chunk may take, never stored.
void hugeChunk(const QString &path);
// Filters the library has besides deflate and shuffle; WaveSurfer writes none.
enum class Filter { Nbit, ScaleOffset, Szip };
// Whether this HDF5 library can write the filter: szip's encoder is an
// optional part (the Windows build has none), and without it a fixture would
// silently be written unfiltered.
bool canWrite(Filter filter);
// One sweep of 2 x 10000 samples in one chunk through the filter, whose
// stored sizes make the chunk decode elementsShort samples short (0: well
// formed), after a sweep of other samples on request.
void shortDecodingSweep(const QString &path, Filter filter, int elementsShort,
                        bool sweepBefore = false);
// Valid: a sweep of 2 x 10000 samples, deflated and checksummed, the
// checksum taken of the samples (before deflating) or of the deflated bytes.
void checksummedSweep(const QString &path, bool checksumFirst);
// A sweep whose checksummed chunk was changed after it was written.
void wrongChecksum(const QString &path);
// A compact sweep of 2 x 10000 samples that stores 2000 bytes of them.
void shortCompactSweep(const QString &path);
// A contiguous sweep of 2 x 10000 samples whose data begin 1000 bytes before
// the end of the file.
void contiguousPastTheEnd(const QString &path);
// Valid: many sweeps of 2 x 4 samples.
void manySweeps(const QString &path, int count);
// Valid: chunks of one sample.
void tinyChunks(const QString &path, int scans);

} // namespace HostileRecordings

#endif
