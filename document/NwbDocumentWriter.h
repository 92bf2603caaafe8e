#ifndef NWBDOCUMENTWRITER_H
#define NWBDOCUMENTWRITER_H

#include "document/DocumentWriter.h"
#include "document/NwbContent.h"
#include "document/NwbWriter.h"
#include "document/ScaledValueTables.h"

#include <map>
#include <utility>
#include <vector>

// The NWB writer as the loop drives a document: blocks come from two threads
// in any order, the file takes each series in scan order, so a block that
// comes early waits, copied, for those before it (a few at most: the loop
// reads only a few blocks ahead). Values of polynomial channels are scaled
// with the very tables of a Stelvar document, so they are bit-equal to it.
class NwbDocumentWriter : public DocumentWriter
{
public:
    // Starts the writer's compression threads now (see NwbWriter).
    explicit NwbDocumentWriter(int compressionThreads);

    // Before begin: the file's descriptor and what the file says beyond the
    // model (session, identifier, sweeps' numbers and times, channels).
    void setTarget(int descriptor, const NwbContent &content);
    // Empty unless a call failed: the file is then only fit to be removed.
    QString error() const;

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
    struct Waiting
    {
        int firstChannel = 0;
        int channels = 0;
        qint64 firstScan = 0;
        int scans = 0;
        std::vector<qint16> raw;
        std::vector<quint64> values;
        std::vector<quint32> bits;
    };
    void write(int firstChannel, int channels, int scans, const qint16 *raw, const quint64 *values,
               const quint32 *bits);
    void writeWaiting();
    void fail(const QString &why);

    NwbWriter writer;
    NwbContent content;
    int descriptor = -1;
    ScaledValueTables tables;
    // The next scan of each band of channels, by its first channel.
    std::map<int, qint64> nextScan;
    // Blocks that came early, by their band and first scan.
    std::map<std::pair<int, qint64>, Waiting> waiting;
    QString problem;
};

#endif
