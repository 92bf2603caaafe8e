#include "cli/BatchReport.h"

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
    if (quiet && complete(result))
        return;
    if (!json && result.skipped)
        return;
    const QByteArray text = json ? jsonText(result) : logText(result);
    clearProgress();
    std::fwrite(text.constData(), 1, size_t(text.size()), output);
    std::fflush(output);
    drawProgress();
}

// Skipped, or converted with every sweep: a document that lost sweeps is
// shown and counted as a failure, so that a quiet batch loses nothing silently.
bool BatchReport::complete(const FileResult &result)
{
    return result.skipped
            || (result.outcome == ConversionOutcome::Converted && result.sweepsFailed == 0);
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
    const QJsonObject object{
        {"input", result.input},
        {"output", result.output},
        {"ok", complete(result)},
        {"skipped", result.skipped},
        {"log", QJsonArray::fromStringList(result.log)},
        {"channels", result.channels},
        {"sweeps", result.sweeps},
        {"sweepsFailed", result.sweepsFailed},
        {"seconds", result.seconds},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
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
