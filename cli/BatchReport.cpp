#include "cli/BatchReport.h"

#include "cli/InfoReport.h"
#include "cli/LogLines.h"
#include "conversion/JsonText.h"
#include "conversion/LogText.h"
#include "platform/FileNameBytes.h"
#include "platform/StandardStreams.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
const qint64 redrawInterval = 100;
// Back to the start of the line, erasing it to the end.
const char *const eraseLine = "\r\033[K";
}

BatchReport::BatchReport(bool json, bool quiet, bool verbose, bool showProgress, Summary summary,
                         std::FILE *output, std::FILE *progressOutput)
    : json(json), quiet(quiet), verbose(verbose), showProgress(showProgress), summary(summary), output(output),
      progressOutput(progressOutput),
      erasesWithEscape(showProgress && StandardStreams::takesEscapeSequences(progressOutput))
{
}

void BatchReport::fileEnded(const FileResult &result)
{
    if (quiet && (complete(result) || result.conversion.outcome == ConversionOutcome::Cancelled))
        return;
    if (!json && result.skipped && !verbose)
        return;
    QByteArray text = json ? jsonText(result) : logText(result);
    if (result.info)
        text = json ? InfoReport::jsonText(result) : InfoReport::text(result);
    print(text);
}

void BatchReport::notStarted(const QStringList &names)
{
    if (json || quiet || names.isEmpty())
        return;
    print(Batch::listLines(Batch::notStartedLabel, names).join('\n').toUtf8() + '\n');
}

// Skipped, or converted with every sweep: a document that lost sweeps is
// shown and counted as a failure, so that a quiet batch loses nothing silently.
bool BatchReport::complete(const FileResult &result)
{
    return result.skipped || Batch::endingOf(result.conversion) == Batch::Ending::Converted;
}

// Exactly what the window's log shows for the file.
QByteArray BatchReport::logText(const FileResult &result) const
{
    QByteArray text;
    for (const QString &line : LogLines::texts(result.log))
        text += line.toUtf8() + '\n';
    return text + "------\n";
}

QByteArray BatchReport::jsonText(const FileResult &result) const
{
    QJsonObject object{
        {"input", result.input},
        {"output", result.output},
        {"ok", complete(result)},
        {"skipped", result.skipped},
        {"log", QJsonArray::fromStringList(LogLines::texts(result.log))},
        {"channels", result.conversion.channels},
        {"sweeps", result.conversion.sweeps},
        {"sweepsFailed", result.conversion.sweepsFailed},
        {"seconds", result.seconds},
    };
    addDocumentFacts(object, result);
    return JsonText::compact(object) + '\n';
}

// What the document holds, and the log's notes, warnings and first error,
// so that a script need not parse the lines.
void BatchReport::addDocumentFacts(QJsonObject &object, const FileResult &result)
{
    const bool written = !result.skipped && result.conversion.outcome == ConversionOutcome::Converted;
    object.insert("output", written || result.skipped ? QJsonValue(result.output) : QJsonValue());
    object.insert("sampleRate", result.conversion.sampleRate);
    object.insert("channelNames", QJsonArray::fromStringList(result.conversion.channelNames));
    object.insert("digitalLines", QJsonArray::fromStringList(result.conversion.digitalLines));
    object.insert("warnings", QJsonArray::fromStringList(LogLines::warnings(result.log)));
    const QString error = LogLines::firstError(result.log);
    object.insert("error", error.isEmpty() ? QJsonValue() : QJsonValue(error));
}

void BatchReport::progress(const Batch &batch)
{
    if (!showProgress)
        return;
    if (sinceDrawn.isValid() && sinceDrawn.elapsed() < redrawInterval)
        return;
    progressLine = batch.rateText().toUtf8();
    drawProgress();
}

void BatchReport::finish(const Batch &batch, const QByteArrayList &failedPaths)
{
    clearProgress();
    progressLine.clear();
    if (summary == Summary::Json)
        printSummaryJson(batch, failedPaths);
    else if (summary == Summary::Text)
        printSummaryText(batch, failedPaths);
}

// Written a path at a time: a batch may have millions that failed. A name
// is shown, never obeyed: its controls would drive the terminal.
void BatchReport::printSummaryText(const Batch &batch, const QByteArrayList &failedPaths)
{
    write(progressOutput, batch.summaryLine().toUtf8() + '\n');
    const QByteArray label = Batch::failedLabel;
    const auto shown = [](const QByteArray &path) { return LogText::escapedBytes(path).toUtf8(); };
    if (failedPaths.size() > Batch::namesOnOneLine) {
        write(progressOutput, label + ":\n");
        for (const QByteArray &path : failedPaths)
            write(progressOutput, "  " + shown(path) + '\n');
    } else if (!failedPaths.isEmpty()) {
        QByteArrayList names;
        for (const QByteArray &path : failedPaths)
            names.append(shown(path));
        write(progressOutput, label + ": " + names.join(", ") + '\n');
    }
    std::fflush(progressOutput);
}

// {"summary":true,"converted":N,"failed":[PATH,...],"bytes":...}, with the
// paths written one at a time into the object.
void BatchReport::printSummaryJson(const Batch &batch, const QByteArrayList &failedPaths)
{
    const QJsonObject rest{
        {"skipped", batch.skipped()},
        {"cancelled", batch.cancelled()},
        {"bytes", double(batch.bytesConverted())},
        {"seconds", batch.elapsed() / 1000.0},
    };
    write(output, "{\"summary\":true,\"converted\":" + QByteArray::number(batch.converted()) + ",\"failed\":[");
    for (int i = 0; i < failedPaths.size(); ++i) {
        const QByteArray path = JsonText::compact(QJsonArray{FileNameBytes::decode(failedPaths.at(i))});
        // The path alone, without the brackets of its array.
        write(output, (i > 0 ? "," : "") + path.mid(1, path.size() - 2));
    }
    // The rest of the object without its opening brace.
    write(output, "]," + JsonText::compact(rest).mid(1) + '\n');
    std::fflush(output);
}

void BatchReport::write(std::FILE *stream, const QByteArray &text)
{
    StandardStreams::write(stream, text);
}

// On standard output, with the progress line moved out of the way.
void BatchReport::print(const QByteArray &text)
{
    clearProgress();
    write(output, text);
    std::fflush(output);
    drawProgress();
}

// In one write. Where the terminal cannot erase, spaces cover what is left of
// a longer line drawn before: the line is ASCII, a character a byte.
void BatchReport::drawProgress()
{
    if (!showProgress || progressLine.isEmpty())
        return;
    if (erasesWithEscape)
        write(progressOutput, eraseLine + progressLine);
    else
        write(progressOutput, '\r' + progressLine + QByteArray(qMax(0, drawnWidth - progressLine.size()), ' '));
    drawnWidth = progressLine.size();
    std::fflush(progressOutput);
    sinceDrawn.start();
}

void BatchReport::clearProgress()
{
    if (!showProgress || progressLine.isEmpty())
        return;
    write(progressOutput, erasesWithEscape ? QByteArray(eraseLine) : '\r' + QByteArray(drawnWidth, ' ') + '\r');
    drawnWidth = 0;
    std::fflush(progressOutput);
}
