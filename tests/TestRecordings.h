#ifndef TESTRECORDINGS_H
#define TESTRECORDINGS_H

#include <QString>
#include <QVector>

#include <vector>

// Small WaveSurfer recordings in the flat header layout, shared by the tests
// that convert whole files.

// One channel Vm in mV (scale 2, coefficients 0, 1) at 10 kHz, a sweep per
// entry; a sweep flagged in floatSweeps is stored as doubles, which cannot be
// read as samples.
void writeSmallRecording(const QString &path, const QVector<std::vector<qint16>> &sweeps,
                         const QVector<bool> &floatSweeps = {});

// The same channel with sweepCount sweeps, each the ramp 0, 1, 2, ... of scans samples.
void writeRampRecording(const QString &path, int sweepCount, size_t scans);

// Two channels (Vm in mV, Im in pA) at 20 kHz; every sweep holds the same samples.
void writeTwoChannelRecording(const QString &path, int sweepCount, int scans);

#endif
