#ifndef STELVARDOCUMENT_H
#define STELVARDOCUMENT_H

#include <QDataStream>
#include <QFile>
#include <QStringList>
#include <QVector>

// Writes one Stelvar document section by section, in the order the caller
// gives; decides nothing about the content.
class StelvarDocument
{
public:
    StelvarDocument();
    virtual ~StelvarDocument();

    bool open(const QString &fileName);
    // False when any byte written since open did not reach the file,
    // including what was only flushed here.
    bool close();

    void setChannels(const QStringList &channelNames, const QStringList &channelUnits);
    void writeHeader(int columnCount);
    void writeTimeColumn(int pointCount, const QString &title, double firstValue, double increment);
    void writeDataColumn(int pointCount, const QString &title, const double *values);
    void writeNotes(const QString &firstNote, const QString &secondNote);
    void writeTraceRecords(int channelCount, int sweepCount);
    // A channel beyond the end of the name or unit list gets an empty text.
    void writeChannelRecords(int channelCount);

    // Counts known only after the columns are written are put in place
    // afterwards: the header's column count and the time column's point count.
    void updateColumnCount(int columnCount);
    void updateTimePointCount(int pointCount);

private:
    void writeTraceRecord(int columnIndex, int channelIndex);
    void writeValues(int pointCount, const double *values);
    void overwriteInt32(qint64 offset, qint32 value);
    bool allWritten() const;

    QFile file;
    QDataStream stream;
    QStringList names;
    QStringList units;
    QVector<quint64> blockBuffer;
    bool writeFailed = false;
};

#endif
