#ifndef DOCUMENTASSEMBLER_H
#define DOCUMENTASSEMBLER_H

#include <QtGlobal>

#include <atomic>
#include <functional>

class StelvarDocument;
class WaveSurferRecording;
class Hdf5FileReader;

// Writes the recording open in the reader into an open document, section by
// section, one sweep at a time.
class DocumentAssembler
{
public:
    enum class Result { Written, Failed, Cancelled };
    using ProgressSink = std::function<void(qint64 done, qint64 total)>;

    DocumentAssembler(Hdf5FileReader &reader, WaveSurferRecording &recording,
                      StelvarDocument &document);

    void setProgressSink(const ProgressSink &sink);
    // Checked between sweeps; a set flag ends the document as Cancelled.
    void setCancelFlag(const std::atomic_bool *flag);

    Result writeDocument();
    void writeSweepColumns();

private:
    void findSweeps();
    bool cancelled() const;

    Hdf5FileReader &reader;
    WaveSurferRecording &recording;
    StelvarDocument &document;
    ProgressSink progressSink;
    const std::atomic_bool *cancelFlag = nullptr;
};

#endif
