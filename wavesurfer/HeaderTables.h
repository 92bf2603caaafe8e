#ifndef HEADERTABLES_H
#define HEADERTABLES_H

#include <QString>
#include <QStringList>
#include <QVector>

// A header's sample rate and channel tables, gathered apart from the
// recording so that a refused header leaves the recording as it was.
// Position i of every table describes one channel; users read positions
// below channelCount only.
struct HeaderTables
{
    double sampleRate = 0;
    int channelCount = 0;
    QStringList names;
    QStringList units;
    QVector<double> scales;
    // A row per channel, lowest order first.
    QVector<QVector<double>> coefficients;
    bool calibrated = true;

    // Keeps the channels flagged active (a flat header's IsAIChannelActive).
    void keepActiveChannels(const QVector<double> &isActive);
    // Moves the active channels of a grouped header to the front; a text
    // when they cannot be found as listed.
    QString selectActiveChannels(const QStringList &activeNames);
    // A text when a table holds fewer than count entries.
    QString shortTable(int count) const;
    // A text when the documents would hold no usable time or no data at all.
    QString unusable() const;
};

#endif
