#ifndef DOCUMENTSUMMARY_H
#define DOCUMENTSUMMARY_H

#include <QStringList>
#include <QVector>

// Describes a document in one log line, for a scientist reading the log:
// its channels, digital lines, sweeps, rate and size.
class DocumentSummary
{
public:
    // units holds one entry per name; scans one entry per sweep.
    static QString describe(const QStringList &names, const QStringList &units,
                            const QStringList &lines, const QVector<qint64> &scans,
                            double sampleRate, qint64 bytes);
    static QString size(qint64 bytes);
    static QString rate(double sampleRate);
};

#endif
