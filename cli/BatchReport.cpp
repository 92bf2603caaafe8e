#include "cli/BatchReport.h"

#include "cli/InfoReport.h"
#include "cli/LogLines.h"
#include "conversion/JsonText.h"
#include "conversion/LogText.h"
#include "platform/FileNameBytes.h"
#include "platform/StandardStreams.h"

#include <QJsonArray>
#include <QElapsedTimer>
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
    QElapsedTimer monotonic;
    monotonic.start();
    clock = [monotonic] { return monotonic.elapsed(); };
}

void BatchReport::setClock(const std::function<qint64()> &milliseconds)
{
    clock = milliseconds;
}

void BatchReport::fileEnded(const FileResult &result)
{
    // A folder without recordings holds no file to report: a note beside the output.
    if (result.outcome.ending == FileOutcome::Ending::NoRecordings) {
        clearProgress();
        result.log.forEach([this](const LogEntry &entry) { write(progressOutput, entry.text.toUtf8() + '\n'); });
        drawProgress();
        return;
    }
    // A document that lost sweeps is shown and counted as a failure, so that
    // a quiet batch loses nothing silently.
    if (quiet && (result.outcome.complete() || result.outcome.ending == FileOutcome::Ending::Cancelled))
        return;
    if (!json && result.skipped() && !verbose)
        return;
    if (result.info)
        print(json ? InfoReport::jsonText(result) : InfoReport::text(result));
    else if (json)
        printJson(result);
    else
        printLog(result);
}

void BatchReport::notStarted(const QStringList &names)
{
    if (json || quiet || names.isEmpty())
        return;
    print(Batch::listLines(Batch::notStartedLabel, names).join('\n').toUtf8() + '\n');
}

// Exactly what the window's log shows for the file, a line at a time from
// where the file's lines are held.
void BatchReport::printLog(const FileResult &result)
{
    clearProgress();
    result.log.forEach([this](const LogEntry &entry) { write(output, LogLines::text(entry).toUtf8() + '\n'); });
    write(output, "------\n");
    std::fflush(output);
    drawProgress();
}

// The object with its two arrays of lines written into it a line at a
// time: its keys are in order, and an array's key with its empty value
// appears nowhere else in the text, a quote in a value being escaped.
void BatchReport::printJson(const FileResult &result)
{
    QJsonObject object{
        {"input", result.input},
        {"output", result.output},
        {"ok", result.outcome.complete()},
        {"skipped", result.skipped()},
        {"log", QJsonArray()},
        {"seconds", result.outcome.seconds},
    };
    addDocumentFacts(object, result);
    const QByteArray text = JsonText::compact(object) + '\n';
    const QByteArray log = "\"log\":[";
    const QByteArray warnings = "\"warnings\":[";
    const int logEnd = text.indexOf(log + ']') + log.size();
    const int warningsEnd = text.indexOf(warnings + ']', logEnd) + warnings.size();
    clearProgress();
    write(output, text.left(logEnd));
    writeJsonStrings(result, false);
    write(output, text.mid(logEnd, warningsEnd - logEnd));
    writeJsonStrings(result, true);
    write(output, text.mid(warningsEnd));
    std::fflush(output);
    drawProgress();
}

void BatchReport::writeJsonStrings(const FileResult &result, bool warningsOnly)
{
    bool first = true;
    result.log.forEach([&](const LogEntry &entry) {
        if (warningsOnly && entry.severity != LogEntry::Severity::Note && entry.severity != LogEntry::Severity::Warning)
            return;
        const QByteArray line = JsonText::compact(QJsonArray{LogLines::text(entry)});
        // The string alone, without the brackets of its array.
        write(output, (first ? "" : ",") + line.mid(1, line.size() - 2));
        first = false;
    });
}

// What the document holds, and the log's notes, warnings and first error,
// so that a script need not parse the lines.
void BatchReport::addDocumentFacts(QJsonObject &object, const FileResult &result)
{
    const FileOutcome &outcome = result.outcome;
    object.insert("output", outcome.written() || result.skipped() ? QJsonValue(result.output) : QJsonValue());
    // A picture's facts where one was drawn, else the document's.
    const bool picture = outcome.picture.sweeps + outcome.picture.sweepsFailed > 0;
    const QStringList channelNames = picture ? outcome.picture.channelNames : outcome.document.channelNames;
    object.insert("channels", channelNames.size());
    object.insert("sweeps", picture ? outcome.picture.sweeps : outcome.document.sweeps);
    object.insert("sweepsFailed", picture ? outcome.picture.sweepsFailed : outcome.document.sweepsFailed);
    object.insert("sampleRate", picture ? outcome.picture.sampleRate : outcome.document.sampleRate);
    object.insert("channelNames", QJsonArray::fromStringList(channelNames));
    object.insert("digitalLines",
                  QJsonArray::fromStringList(picture ? outcome.picture.digitalLines : outcome.document.digitalLines));
    // Written into the text line by line.
    object.insert("warnings", QJsonArray());
    QString error;
    result.log.forEach([&error](const LogEntry &entry) {
        if (error.isEmpty() && entry.severity == LogEntry::Severity::Error)
            error = LogLines::text(entry);
    });
    object.insert("error", error.isEmpty() ? QJsonValue() : QJsonValue(error));
}

void BatchReport::progress(const Batch &batch)
{
    if (!showProgress)
        return;
    if (drawnAt >= 0 && clock() - drawnAt < redrawInterval)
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
    drawnAt = clock();
}

void BatchReport::clearProgress()
{
    if (!showProgress || progressLine.isEmpty())
        return;
    write(progressOutput, erasesWithEscape ? QByteArray(eraseLine) : '\r' + QByteArray(drawnWidth, ' ') + '\r');
    drawnWidth = 0;
    std::fflush(progressOutput);
}
