#ifndef CONVERSIONENGINE_H
#define CONVERSIONENGINE_H

#include "document/DocumentAssembler.h"
#include "document/StelvarDocument.h"
#include "wavesurfer/Hdf5FileReader.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <functional>

// Converts one WaveSurfer file into its Stelvar document, with every step
// reported as a log line as it happens. Needs no application object, so the
// window, the command-line tool and their workers share it.
class ConversionEngine
{
public:
    enum class Outcome { Converted, Failed, Cancelled };
    using LogSink = std::function<void(const QString &line)>;
    using ProgressSink = DocumentAssembler::ProgressSink;

    ConversionEngine();
    ConversionEngine(const ConversionEngine &) = delete;
    ConversionEngine &operator=(const ConversionEngine &) = delete;

    void setLogSink(const LogSink &sink);
    // Work done out of the total, never backwards; often enough for a smooth bar.
    void setProgressSink(const ProgressSink &sink);

    // An empty outputPath puts the document beside the input. The log names
    // the input by displayName, by default its file name.
    Outcome convert(const QString &inputPath, const QString &outputPath = QString(),
                    const QString &displayName = QString());
    // Safe from any thread: the running conversion ends as Cancelled.
    void cancel();

    // The document written last: its channels and the sweeps it holds (a
    // sweep that could not be read is not among them). Meaningful only after
    // a conversion that gave Converted.
    int channelCount() const { return recording.channelCount; }
    int sweepCount() const { return assembler.sweepsWrittenLast(); }

    // The input's path with the file name's final ".h5" made ".stlv".
    static QString outputPathFor(const QString &inputPath);
    static QString outcomeName(Outcome outcome);

private:
    static bool leadsToInput(const QString &outputPath, const QString &inputPath);
    void log(const QString &line);
    QString strippedName(const QString &path) const;

    Hdf5FileReader reader;
    WaveSurferRecording recording;
    StelvarDocument document;
    DocumentAssembler assembler;
    LogSink logSink;
    std::atomic_bool cancelRequested{false};
};

Q_DECLARE_METATYPE(ConversionEngine::Outcome)

#endif
