#ifndef CONVERSIONENGINE_H
#define CONVERSIONENGINE_H

#include "conversion/ConversionOutcome.h"
#include "conversion/RecordingFacts.h"
#include "document/DocumentAssembler.h"
#include "document/StelvarDocument.h"
#include "wavesurfer/Hdf5FileReader.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <QString>

#include <atomic>
#include <functional>

// Converts one WaveSurfer file into its Stelvar document, with every step
// reported as a log line as it happens. Needs no application object, so the
// window, the command-line tool and their workers share it.
class ConversionEngine
{
public:
    using Outcome = ConversionOutcome;
    using LogSink = std::function<void(const QString &line)>;
    using ProgressSink = DocumentAssembler::ProgressSink;

    ConversionEngine();
    ConversionEngine(const ConversionEngine &) = delete;
    ConversionEngine &operator=(const ConversionEngine &) = delete;

    void setLogSink(const LogSink &sink);
    // Work done out of the total, never backwards; often enough for a smooth bar.
    void setProgressSink(const ProgressSink &sink);

    // What a process that converts untrusted files sets once at start-up:
    // the library refuses links to other files and loads no filter plugins,
    // chunks inflate to their
    // declared size at most, and the allocator keeps the freed buffers of
    // decoded chunks for the next ones.
    static void setUpProcess();

    // Whether documents get the recording's active digital input lines.
    void setDigitalIncluded(bool included);

    // An empty outputPath puts the document beside the input. The log names
    // the input by displayName, by default its file name.
    Outcome convert(const QString &inputPath, const QString &outputPath = QString(),
                    const QString &displayName = QString());
    // Safe from any thread: the running conversion, or the next one if none
    // runs, ends as Cancelled. A conversion uses the request up as it ends;
    // clearCancel drops one that came too late for the conversion it meant.
    void cancel();
    void clearCancel();

    // The document written last: its channels and the sweeps it holds (a
    // sweep that could not be read is not among them). Meaningful only after
    // a conversion that gave Converted.
    int channelCount() const { return recording.channelCount(); }
    int sweepCount() const { return assembler.sweepsWrittenLast(); }
    // The sweeps that could not be read and are missing from the document.
    int sweepsFailed() const { return assembler.sweepsFailedLast(); }
    double sampleRate() const { return recording.sampleRate(); }
    QStringList channelNames() const;
    QStringList digitalLines() const;

    // What the recording holds and what its document would hold; converts
    // nothing and writes nothing.
    RecordingFacts inspect(const QString &inputPath, const QString &displayName = QString());

    // The input's path with the file name's final ".h5" made ".stlv".
    static QString outputPathFor(const QString &inputPath);
    // The version of the HDF5 library the engine reads with, such as "1.10.8".
    static QString libraryVersion();

private:
    Outcome convertFile(const QString &inputPath, const QString &outputPath, const QString &name);
    static bool leadsToInput(const QString &outputPath, const QString &inputPath);
    void log(const QString &line);
    static QString logName(const QString &inputPath, const QString &displayName);
    bool openInput(const QString &inputPath, const QString &name);
    QStringList channelUnits() const;
    QString writtenLine(const QString &output, bool replacing) const;

    Hdf5FileReader reader;
    WaveSurferRecording recording;
    StelvarDocument document;
    DocumentAssembler assembler;
    LogSink logSink;
    std::atomic_bool cancelRequested{false};
};

#endif
