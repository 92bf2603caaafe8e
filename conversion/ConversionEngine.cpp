#include "conversion/ConversionEngine.h"

#include "platform/MemoryReuse.h"
#include "wavesurfer/BoundedDeflate.h"
#include "wavesurfer/Hdf5Library.h"

#include <QFileInfo>

namespace {
const char *const notWaveSurferText = "Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ";
// Above the buffers of any chunk the converter decodes in one piece.
const qint64 reusedBlockBytes = 16 * 1024 * 1024;
}

ConversionEngine::ConversionEngine()
    : recording(reader), assembler(recording, document)
{
    recording.setLogSink([this](const QString &line) { log(line); });
    assembler.setCancelFlag(&cancelRequested);
}

void ConversionEngine::setUpProcess()
{
    Hdf5FileReader::refuseLinksToOtherFiles();
    BoundedDeflate::install();
    MemoryReuse::keepFreedBlocksBelow(reusedBlockBytes);
}

void ConversionEngine::setLogSink(const LogSink &sink)
{
    logSink = sink;
}

void ConversionEngine::setProgressSink(const ProgressSink &sink)
{
    assembler.setProgressSink(sink);
}

void ConversionEngine::cancel()
{
    cancelRequested = true;
}

void ConversionEngine::clearCancel()
{
    cancelRequested = false;
}

ConversionEngine::Outcome ConversionEngine::convert(const QString &inputPath, const QString &outputPath,
                                                    const QString &displayName)
{
    const Outcome outcome = convertFile(inputPath, outputPath,
                                        displayName.isEmpty() ? strippedName(inputPath) : displayName);
    clearCancel();
    return outcome;
}

ConversionEngine::Outcome ConversionEngine::convertFile(const QString &inputPath, const QString &outputPath,
                                                        const QString &name)
{
    reader.openFile(inputPath);
    if (recording.reportReaderError()) {
        log(notWaveSurferText + name);
        return Outcome::Failed;
    }
    log("Reading file: " + name);

    const QString output = outputPath.isEmpty() ? outputPathFor(inputPath) : outputPath;
    if (leadsToInput(output, inputPath)) {
        log("Error: the output path leads to the input file itself: " + output);
        reader.closeFile();
        return Outcome::Failed;
    }
    if (!document.open(output)) {
        log("Error: Could not create a new file named: " + output);
        log("Make sure that you have write permission for the export directory.\n");
        reader.closeFile();
        return Outcome::Failed;
    }

    const DocumentAssembler::Result result = assembler.writeDocument();
    reader.closeFile();
    if (result != DocumentAssembler::Result::Written) {
        document.discard();
        return result == DocumentAssembler::Result::Cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    if (!document.close()) {
        log("Error: could not write the whole document, it was removed: " + output);
        return Outcome::Failed;
    }
    log("Successfully converted file to new Stelvar file");
    return Outcome::Converted;
}

QString ConversionEngine::outputPathFor(const QString &inputPath)
{
    // Only the file name's own suffix changes: the document lands beside the input.
    if (!inputPath.endsWith(".h5"))
        return inputPath + ".stlv";
    return inputPath.left(inputPath.size() - 3) + ".stlv";
}

QString ConversionEngine::libraryVersion()
{
    return Hdf5Library::runtimeVersion();
}

// A link named like the document but pointing at the recording would have the
// recording replaced by its own document.
bool ConversionEngine::leadsToInput(const QString &outputPath, const QString &inputPath)
{
    const QString output = QFileInfo(outputPath).canonicalFilePath();
    return !output.isEmpty() && output == QFileInfo(inputPath).canonicalFilePath();
}

void ConversionEngine::log(const QString &line)
{
    if (logSink)
        logSink(line);
}

QString ConversionEngine::strippedName(const QString &path) const
{
    return QFileInfo(path).fileName();
}
