#ifndef DOCUMENTWRITER_H
#define DOCUMENTWRITER_H

#include "document/DocumentModel.h"
#include "document/SweepBlock.h"

// A document format as the loop that reads a recording drives it: what comes
// before the samples, each sweep laid out and then filled a block at a time,
// and what comes after. Its calls go by block, never by sample.
class DocumentWriter
{
public:
    virtual ~DocumentWriter() = default;

    // The exact size of the document of model, before a byte is written.
    virtual qint64 expectedBytes(const DocumentModel &model) const = 0;
    // Bytes the output may take; -1 when unknown.
    virtual qint64 room() const = 0;
    // Writes what precedes the sweeps. The model's sweeps are as planned:
    // some may yet fail. bytes is expectedBytes of that model.
    virtual void begin(const DocumentModel &model, qint64 bytes) = 0;
    // Lays out sweep (its index in the model), scans long, for its blocks
    // in any order.
    virtual void beginSweep(int sweep, qint64 scans) = 0;
    // A block's raw samples, or its digital bits, into its values as the
    // document stores them. Safe on two threads at once for different blocks.
    virtual void convert(SweepBlock &block) const = 0;
    virtual void writeBlock(const SweepBlock &block) = 0;
    // Whether writeBlock may run on two threads at once for different
    // blocks of the sweep.
    virtual bool writesBlocksAtOnce() const = 0;
    // A sweep not kept leaves nothing in the document.
    virtual void endSweep(bool kept) = 0;
    // Writes what follows the sweeps, given the scans of those kept.
    virtual void finish(const QVector<qint64> &keptScans) = 0;
};

#endif
