#include "cli/BatchReport.h"

#include "cli/InfoReport.h"
#include "cli/LogLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const qint64 redrawInterval = 100;
const char *const clearLine = "\r\033[K";

QString duration(qint64 seconds)
{
    const QString minutesAndSeconds = QString("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QString("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}
}

BatchReport::BatchReport(bool json, bool quiet, bool showProgress, std::FILE *output,
                         std::FILE *progressOutput)
    : json(json), quiet(quiet), showProgress(showProgress), output(output),
      progressOutput(progressOutput)
{
}

// The last progress line stays, as a summary.
BatchReport::~BatchReport()
{
    if (showProgress && !progressLine.isEmpty())
        std::fputs("\n", progressOutput);
}

void BatchReport::fileEnded(const FileResult &result)
{
    if (quiet && (result.skipped || result.outcome != ConversionOutcome::Failed))
        return;
    if (!json && result.skipped)
        return;
    QByteArray text = json ? jsonText(result) : logText(result);
    if (result.info)
        text = json ? InfoReport::jsonText(result) : InfoReport::text(result);
    clearProgress();
    std::fwrite(text.constData(), 1, size_t(text.size()), output);
    std::fflush(output);
    drawProgress();
}

// Exactly what the window's log shows for the file.
QByteArray BatchReport::logText(const FileResult &result) const
{
    QByteArray text;
    for (const QString &line : result.log)
        text += line.toUtf8() + '\n';
    return text + "------\n";
}

QByteArray BatchReport::jsonText(const FileResult &result) const
{
    QJsonObject object{
        {"input", result.input},
        {"output", result.output},
        {"ok", result.skipped || result.outcome == ConversionOutcome::Converted},
        {"skipped", result.skipped},
        {"log", QJsonArray::fromStringList(result.log)},
        {"channels", result.channels},
        {"sweeps", result.sweeps},
        {"seconds", result.seconds},
    };
    addDocumentFacts(object, result);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// What the document holds, and the log's notes, warnings and first error,
// so that a script need not parse the lines.
void BatchReport::addDocumentFacts(QJsonObject &object, const FileResult &result)
{
    const bool written = !result.skipped && result.outcome == ConversionOutcome::Converted;
    object.insert("output", written || result.skipped ? QJsonValue(result.output) : QJsonValue());
    object.insert("sampleRate", result.sampleRate);
    object.insert("channelNames", QJsonArray::fromStringList(result.channelNames));
    object.insert("digitalLines", QJsonArray::fromStringList(result.digitalLines));
    object.insert("warnings", QJsonArray::fromStringList(LogLines::warnings(result.log)));
    const QString error = LogLines::firstError(result.log);
    object.insert("error", error.isEmpty() ? QJsonValue() : QJsonValue(error));
}

void BatchReport::progress(int filesDone, int fileCount, qint64 bytesDone, qint64 byteCount,
                           qint64 elapsedMs, bool atEnd)
{
    if (!showProgress)
        return;
    if (!atEnd && sinceDrawn.isValid() && sinceDrawn.elapsed() < redrawInterval)
        return;
    const double megabytesPerSecond = elapsedMs > 0 ? bytesDone / 1e3 / double(elapsedMs) : 0;
    QString line = QString("%1 of %2 files, %3 MB/s").arg(filesDone).arg(fileCount).arg(megabytesPerSecond, 0, 'f', 1);
    if (bytesDone > 0 && !atEnd)
        line += ", " + duration(qint64(double(byteCount - bytesDone) / bytesDone * elapsedMs / 1000)) + " left";
    progressLine = line.toUtf8();
    drawProgress();
}

void BatchReport::drawProgress()
{
    if (!showProgress || progressLine.isEmpty())
        return;
    std::fputs(clearLine, progressOutput);
    std::fwrite(progressLine.constData(), 1, size_t(progressLine.size()), progressOutput);
    std::fflush(progressOutput);
    sinceDrawn.start();
}

void BatchReport::clearProgress()
{
    if (!showProgress || progressLine.isEmpty())
        return;
    std::fputs(clearLine, progressOutput);
    std::fflush(progressOutput);
}
