#ifndef DOCUMENTMODEL_H
#define DOCUMENTMODEL_H

#include <QStringList>
#include <QVector>

// What a document holds, in any format: the analog channels with their units
// and scaling, the digital lines, the sample rate and the length of each
// sweep. The samples follow a block at a time (SweepBlock), raw, for the
// writer to turn into its own values.
struct DocumentModel
{
    // The analog channels, entry for entry. A value is the polynomial of the
    // channel's coefficients in the raw sample, divided by its scale
    // (SampleScaling).
    QStringList channelNames;
    QStringList channelUnits;
    QVector<double> scales;
    QVector<QVector<double>> coefficients;
    // After the channels in every sweep, each a value of 0 or 1 per scan.
    QStringList lineNames;
    double sampleRate = 0;
    // The scans of each sweep, 0 for one the document leaves out.
    QVector<qint64> sweepScans;
    // What the samples were recorded as, in words, for the document's notes.
    QString source;

    // Analog channels, then digital lines.
    int columnsPerSweep() const { return channelNames.size() + lineNames.size(); }
};

#endif
