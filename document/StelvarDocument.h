#ifndef STELVARDOCUMENT_H
#define STELVARDOCUMENT_H

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QVector>

#include <atomic>

// Writes one Stelvar document section by section, in the order the caller
// gives; decides nothing about the content. A document appears only whole.
class StelvarDocument
{
public:
    StelvarDocument();
    virtual ~StelvarDocument();

    // Writes into a temporary file beside fileName; refuses a fileName that
    // exists and is not a regular file (a folder, a device, a FIFO).
    bool open(const QString &fileName);
    // Writes into a file another process created and will name: an empty
    // file open for writing. The caller keeps the descriptor.
    bool openDescriptor(int descriptor);
    // Gives the document its name, replacing an older one in one step (a
    // descriptor's file is left whole for its owner to name). False, and
    // nothing left behind, when any byte did not reach the file.
    bool close();
    // The size of the document last closed.
    qint64 closedSize() const;
    // Drops what was written; an older document of that name stays as it was.
    void discard();
    // Bytes the open document may take: the free space where it is written,
    // within the process's file-size limit; -1 when unknown.
    qint64 room() const;
    // The size of the document about to be written, before any byte of it. A
    // small document is then put together in memory and written whole by
    // close(): written in place, each of its columns cost a seek and a write.
    void expectSize(qint64 bytes);

    // The unit a channel record holds: mV is recorded as its base unit V.
    static QString recordedUnit(const QString &unit);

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

    // Block writes: a sweep's columns are laid out first, then filled block by
    // block in any order. Positions are byte offsets into the document.
    qint64 position() const;
    // Writes a data column's leading fields and moves past the room left for
    // its values; returns the position of its first value.
    qint64 reserveDataColumn(int pointCount, const QString &title);
    // count values, already in the document's byte order, at position.
    void writeValuesAt(qint64 position, const quint64 *bigEndianValues, qint64 count);
    // Whether writeValuesAt may run on two threads at once, for different
    // positions: a document written in place, where the system writes at
    // positions.
    bool writesAtPositions() const;
    void moveTo(qint64 position);
    // Drops every byte from position on: a sweep that failed part-way leaves
    // nothing behind.
    void cutBackTo(qint64 position);

private:
    static void setUpStream(QDataStream &out);
    static QByteArray traceRecord();
    void startWriting(QIODevice *target);
    void writeValues(int pointCount, const double *values);
    void overwriteInt32(qint64 offset, qint32 value);
    bool allWritten() const;
    bool writeOutMemory();

    QSaveFile file;
    QFile descriptorFile;
    // The one of the two written to.
    QFileDevice *output = &file;
    // A small document until close() writes it to output.
    QBuffer memory;
    qint64 lastSize = 0;
    QIODevice *device = &file;
    QDataStream stream;
    QStringList names;
    QStringList units;
    QVector<quint64> blockBuffer;
    // Set by whichever thread writes values.
    std::atomic_bool writeFailed {false};
};

#endif
