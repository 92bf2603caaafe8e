#ifndef BATCHREPORT_H
#define BATCHREPORT_H

#include "conversion/ConversionResult.h"
#include "conversion/LogEntry.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

struct FileResult
{
    QString input;
    QString output;
    QVector<LogEntry> log;
    // A document that lost sweeps is not converted whole.
    ConversionResult conversion;
    bool skipped = false;
    double seconds = 0;
    // --info: the file was read, not converted.
    bool info = false;
};

// How the files of a batch have ended so far.
struct BatchCounts
{
    int converted = 0;
    int failed = 0;
    int skipped = 0;
    // Cancelled while running, or never started.
    int cancelled = 0;
    // The inputs of the files converted.
    qint64 bytesConverted = 0;

    int ended() const { return converted + failed + skipped + cancelled; }
};

// Prints each file's result whole when the file ends, as log lines or as one
// JSON object, a progress line on standard error when that is a terminal, and
// a summary at the end.
class BatchReport
{
public:
    enum class Summary { None, Text, Json };

    BatchReport(bool json, bool quiet, bool showProgress, Summary summary, std::FILE *output = stdout,
                std::FILE *progressOutput = stderr);
    BatchReport(const BatchReport &) = delete;
    BatchReport &operator=(const BatchReport &) = delete;

    void fileEnded(const FileResult &result);
    // Skipped, or converted with every sweep.
    static bool complete(const FileResult &result);
    // The files an interrupt left unstarted, named as the log names them.
    void notStarted(const QStringList &names);
    // Redrawn at most ten times a second.
    void progress(const BatchCounts &counts, int fileCount, qint64 bytesDone, qint64 byteCount,
                  qint64 elapsedMs);
    // The progress line gives way to the summary, if any.
    void finish(const BatchCounts &counts, qint64 elapsedMs);

private:
    QByteArray logText(const FileResult &result) const;
    QByteArray jsonText(const FileResult &result) const;
    static void addDocumentFacts(QJsonObject &object, const FileResult &result);
    static QByteArray summaryText(const BatchCounts &counts, qint64 elapsedMs);
    static QByteArray summaryJson(const BatchCounts &counts, qint64 elapsedMs);
    void print(const QByteArray &text);
    void drawProgress();
    void clearProgress();

    bool json;
    bool quiet;
    bool showProgress;
    Summary summary;
    std::FILE *output;
    std::FILE *progressOutput;
    QByteArray progressLine;
    QElapsedTimer sinceDrawn;
};

#endif
