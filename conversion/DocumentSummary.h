#ifndef DOCUMENTSUMMARY_H
#define DOCUMENTSUMMARY_H

#include <QStringList>
#include <QVector>

// A document told in one line, for a scientist reading the log: its
// channels, digital lines, sweeps, rate and size.
class DocumentSummary
{
public:
    // units holds one entry per name; scans one entry per sweep.
    static QString describe(const QStringList &names, const QStringList &units,
                            const QStringList &lines, const QVector<qint64> &scans,
                            double sampleRate, qint64 bytes);
    // The size of a document with these columns, within a few bytes a channel
    // (a unit's prefix letter is left in).
    static qint64 estimatedBytes(const QStringList &titles, const QStringList &names,
                                 const QStringList &units, const QVector<qint64> &scans);
    static QString size(qint64 bytes);
    static QString rate(double sampleRate);
};

#endif
