#ifndef DOCUMENTASSEMBLER_H
#define DOCUMENTASSEMBLER_H

#include "document/SweepWriter.h"

#include <QVector>

#include <atomic>
#include <functional>

class StelvarDocument;
class WaveSurferRecording;

// Writes an open recording into an open document, section by section, one
// sweep at a time.
class DocumentAssembler
{
public:
    enum class Result { Written, Failed, Cancelled };
    // Bytes of raw samples of the converted channels done, out of the total;
    // 0 of 0 while the total is still being worked out.
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;

    DocumentAssembler(WaveSurferRecording &recording, StelvarDocument &document);

    void setProgressSink(const ProgressSink &sink);
    // Checked after every block; a set flag ends the document as Cancelled.
    void setCancelFlag(const std::atomic_bool *flag);

    Result writeDocument();

    // The sweeps that the last document holds.
    int sweepsWrittenLast() const;
    // The sweeps of the last document that could not be read.
    int sweepsFailedLast() const;
    // Their scan counts, in order.
    const QVector<qint64> &scansWrittenLast() const;

private:
    bool countsFit();
    void reportLostSweeps();
    QVector<qint64> planWork();
    bool roomForDocument(const QVector<qint64> &sweepWork);
    // The sections before the sweeps' columns and after them.
    void writeHead(StelvarDocument &target);
    void writeTail(StelvarDocument &target, int sweeps);
    void advance(qint64 bytes);
    bool cancelled() const;

    WaveSurferRecording &recording;
    StelvarDocument &document;
    SweepWriter sweepWriter;
    ProgressSink progressSink;
    const std::atomic_bool *cancelFlag = nullptr;
    qint64 workDone = 0;
    qint64 workTotal = 0;
    int sweepsWritten = 0;
    QVector<qint64> scansWritten;
};

#endif
