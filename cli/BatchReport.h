#ifndef BATCHREPORT_H
#define BATCHREPORT_H

#include "conversion/ConversionOutcome.h"
#include "conversion/RecordingFacts.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

struct FileResult
{
    QString input;
    QString output;
    QStringList log;
    ConversionOutcome outcome = ConversionOutcome::Failed;
    bool skipped = false;
    int channels = 0;
    int sweeps = 0;
    double seconds = 0;
    double sampleRate = 0;
    QStringList channelNames;
    QStringList digitalLines;
    // --info: the file was read, not converted.
    bool info = false;
    RecordingFacts facts;
};

// Prints each file's result whole when the file ends, as log lines or as one
// JSON object, and a progress line on standard error when that is a terminal.
class BatchReport
{
public:
    BatchReport(bool json, bool quiet, bool showProgress, std::FILE *output = stdout,
                std::FILE *progressOutput = stderr);
    ~BatchReport();
    BatchReport(const BatchReport &) = delete;
    BatchReport &operator=(const BatchReport &) = delete;

    void fileEnded(const FileResult &result);
    // Redrawn at most ten times a second, but always for the batch's end.
    void progress(int filesDone, int fileCount, qint64 bytesDone, qint64 byteCount, qint64 elapsedMs,
                  bool atEnd = false);

private:
    QByteArray logText(const FileResult &result) const;
    QByteArray jsonText(const FileResult &result) const;
    static void addDocumentFacts(QJsonObject &object, const FileResult &result);
    void drawProgress();
    void clearProgress();

    bool json;
    bool quiet;
    bool showProgress;
    std::FILE *output;
    std::FILE *progressOutput;
    QByteArray progressLine;
    QElapsedTimer sinceDrawn;
};

#endif
