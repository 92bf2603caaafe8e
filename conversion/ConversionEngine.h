#ifndef CONVERSIONENGINE_H
#define CONVERSIONENGINE_H

#include "conversion/ConversionRequest.h"
#include "conversion/ConversionResult.h"
#include "conversion/LogEntry.h"
#include "conversion/PreviewReader.h"
#include "conversion/RecordingDriver.h"
#include "conversion/RecordingFacts.h"
#include "document/NwbDocumentWriter.h"
#include "document/StelvarDocument.h"
#include "document/StelvarWriter.h"
#include "platform/WorkerFiles.h"
#include "wavesurfer/Hdf5FileReader.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <QString>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>

// Converts one WaveSurfer file into its Stelvar document, with every step
// reported as a log line as it happens. Needs no application object, so the
// window, the command-line tool and their workers share it.
class ConversionEngine
{
public:
    using Outcome = ConversionOutcome;
    using LogSink = std::function<void(const LogEntry &entry)>;
    using ProgressSink = RecordingDriver::ProgressSink;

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
    // The version of the HDF5 library the engine reads with, such as "1.10.8".
    static QString libraryVersion();

    // With files, reads and writes only through the descriptors another
    // process opened (a confined child), and leaves the document unnamed.
    ConversionResult convert(const ConversionRequest &request, const WorkerFiles *files = nullptr);
    // Safe from any thread: the running conversion, or the next one if none
    // runs, ends as Cancelled. A conversion clears the request when it ends;
    // clearCancel drops one that came too late for the conversion it meant.
    void cancel();
    void clearCancel();

    // What the recording holds and what its document would hold, its size
    // exact; converts nothing and writes nothing. With the request's check,
    // every sample is read as a conversion reads it, and a sweep that fails
    // counts as one the document leaves out.
    InspectionResult inspect(const ConversionRequest &request, const WorkerFiles *files = nullptr);

    // The envelope of a range of the recording's sweeps, for a picture, in
    // the result's preview (Converted when it could be worked out); writes
    // nothing.
    PreviewResult preview(const PreviewRequest &request, const WorkerFiles *files = nullptr);

    // What request needs of the file system before a confined child loses
    // it: an NWB file's time zone.
    void prepare(const ConversionRequest &request);
    // Threads a conversion uses, started now rather than when first needed:
    // a confined child may start none. After prepare, an NWB file's too.
    void startThreads();
    // Whether a recording of this size is worth a thread that reads ahead;
    // without one its blocks are read by the converting thread.
    static bool readsAhead(qint64 recordingBytes);

private:
    Outcome convertFile(const ConversionRequest &request, const WorkerFiles *files);
    Outcome convertToNwb(const ConversionRequest &request, const WorkerFiles *files);
    Outcome convertToNwbFile(const ConversionRequest &request, const WorkerFiles &target, bool confined);
    Outcome writeNwb(const ConversionRequest &request, int descriptor, qint64 modifiedSeconds, bool confined);
    static bool leadsToInput(const QString &outputPath, const QString &inputPath);
    ConversionResult documentWritten() const;
    void log(LogLine::Severity severity, const QString &text);
    void logFact(LogLine::Kind kind, const QString &detail = QString());
    void setSubject(const ConversionRequest &request);
    bool openInput(const QString &inputPath, const WorkerFiles *files);
    bool openOutput(const QString &output, const QString &inputPath, const WorkerFiles *files);
    void refuseOutput(WorkerFiles::DocumentProblem problem);
    bool readRecording();
    void closeInput();
    RecordingFacts recordingFacts(bool readSamples);
    QStringList channelNames() const;
    QStringList channelUnits() const;
    QStringList digitalLines() const;
    QString documentSummary() const;

    Hdf5FileReader reader;
    WaveSurferRecording recording;
    StelvarDocument document;
    StelvarWriter writer;
    RecordingDriver driver;
    PreviewReader previewReader;
    std::unique_ptr<NwbDocumentWriter> nwbWriter;
    QTimeZone nwbZone;
    bool nwbPrepared = false;
    qint64 nwbBytes = 0;
    LogSink logSink;
    // What the lines of the running request name.
    LogLine::Subject subject;
    std::atomic_bool cancelRequested{false};
};

#endif
