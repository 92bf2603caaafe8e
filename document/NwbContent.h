#ifndef NWBCONTENT_H
#define NWBCONTENT_H

#include "document/NwbMetadata.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>

// What an NWB file is written from: the session, its channels and sweeps.
// The samples follow, fed to the writer sweep by sweep.
struct NwbChannel
{
    QString name;
    QString unit;
    // A sample's value is the polynomial of the raw sample, lowest power
    // first, divided by the scale.
    double scale = 1;
    QVector<double> coefficients;
    // False when the recording gave no coefficients and the reader stood in
    // its own (raw counts divided by the scale).
    bool hasCoefficients = true;

    // Raw samples with a factor and an offset describe every value exactly
    // when the polynomial is at most linear and both are numbers.
    bool storesRaw() const
    {
        return coefficients.size() <= 2 && std::isfinite(conversion()) && std::isfinite(offset());
    }
    double conversion() const { return coefficients.size() < 2 ? 0.0 : coefficients.at(1) / scale; }
    double offset() const { return coefficients.isEmpty() ? 0.0 : coefficients.at(0) / scale; }
};

struct NwbSweep
{
    int number = 0;
    // Seconds from the session's start.
    double startTime = 0;
    qint64 scans = 0;
};

struct NwbContent
{
    // Derived from the recording's content by the caller.
    QString identifier;
    QDateTime sessionStart;
    // Said in the description when the recording has no clock of its own.
    QString sessionStartNote;
    QDateTime fileCreated;
    QString waveSurferVersion;
    double sampleRate = 0;
    QVector<NwbChannel> channels;
    QStringList digitalLines;
    QVector<NwbSweep> sweeps;
    NwbMetadata metadata;
    // Deflate's level, 0 to 9; negative for none.
    int compressionLevel = 4;
};

#endif
