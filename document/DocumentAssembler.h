#ifndef DOCUMENTASSEMBLER_H
#define DOCUMENTASSEMBLER_H

#include "document/SweepWriter.h"

#include <QVector>

#include <atomic>
#include <functional>

class StelvarDocument;
class WaveSurferRecording;

// Writes a recording whose header is read and sweeps found into an open
// document, section by section, one sweep at a time; also works out, exactly,
// the size of that document without writing it.
class DocumentAssembler
{
public:
    enum class Result { Written, Failed, Cancelled };
    // Bytes of raw samples of the converted channels done, out of the total;
    // 0 of 0 while the total is still being worked out.
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;

    DocumentAssembler(WaveSurferRecording &recording, StelvarDocument &document);

    void setProgressSink(const ProgressSink &sink);
    void setLogSink(const LogLineSink &sink);
    // Checked after every block; a set flag ends the document as Cancelled.
    void setCancelFlag(const std::atomic_bool *flag);
    // Starts the writer's thread now: a confined process may start none later.
    void startThreads();

    // Logs and returns false when the recording has more columns than a
    // document can count.
    bool countsFit();
    // Plans the work, checks that there is room for the document, then
    // writes it.
    Result writeDocument();
    // Opens every sweep as writing does, and on request reads its samples
    // too, logging why one cannot be converted, and returns the scans of
    // each: 0 for a sweep left out. Reading reports progress as writing does.
    QVector<qint64> checkSweeps(bool readSamples = false);
    // The size of the document holding sweeps of these scans, 0 meaning a
    // sweep left out: counted through the writer, so byte for byte.
    qint64 documentBytes(const QVector<qint64> &sweepScans);

    // The sweeps that the last document holds.
    int sweepsWrittenLast() const;
    // The sweeps of the last document that could not be read.
    int sweepsFailedLast() const;
    // The scans of each sweep it holds, in order.
    const QVector<qint64> &scansWrittenLast() const;

private:
    void reportLostSweeps();
    void reportFailedSweep(int sweep);
    QVector<qint64> planWork();
    bool roomForDocument(const QVector<qint64> &sweepScans);
    // The sections before the sweeps' columns and after them.
    void writeHead(StelvarDocument &target);
    void writeTail(StelvarDocument &target, int sweeps);
    void advance(qint64 bytes);
    bool cancelled() const;
    void log(LogLine::Severity severity, const QString &text) const;

    WaveSurferRecording &recording;
    StelvarDocument &document;
    SweepWriter sweepWriter;
    ProgressSink progressSink;
    LogLineSink logSink;
    const std::atomic_bool *cancelFlag = nullptr;
    qint64 workDone = 0;
    qint64 workTotal = 0;
    int sweepsWritten = 0;
    QVector<qint64> scansWritten;
};

#endif
