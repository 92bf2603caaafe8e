#ifndef STELVARWRITER_H
#define STELVARWRITER_H

#include "document/DocumentWriter.h"
#include "document/ScaledValueTables.h"

#include <QStringList>
#include <QVector>

class StelvarDocument;

// Writes a model into an open Stelvar document: a time column, a data column
// per channel and sweep (its title carrying the unit), then the notes, a
// trace per data column and a record per channel. Values are big-endian
// doubles, looked up in tables when the file has samples enough to pay for
// them.
class StelvarWriter : public DocumentWriter
{
public:
    explicit StelvarWriter(StelvarDocument &document);

    // The size of the document of model, byte for byte, worked out without
    // writing it.
    static qint64 documentBytes(const DocumentModel &model);

    qint64 expectedBytes(const DocumentModel &model) const override;
    qint64 room() const override;
    void begin(const DocumentModel &model, qint64 bytes) override;
    void beginSweep(int sweep, qint64 scans) override;
    void convert(SweepBlock &block) const override;
    void writeBlock(const SweepBlock &block) override;
    bool writesBlocksAtOnce() const override;
    void endSweep(bool kept) override;
    void finish(const QVector<qint64> &keptScans) override;

private:
    void buildTables(const DocumentModel &model);

    StelvarDocument &document;
    ScaledValueTables tables;
    int analogChannels = 0;
    QStringList titles;
    QString sourceNote;
    QVector<qint64> valuePositions;
    qint64 sweepStart = 0;
    qint64 sweepEnd = 0;
};

#endif
