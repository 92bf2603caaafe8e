#ifndef BATCHREPORT_H
#define BATCHREPORT_H

#include "batch/Batch.h"
#include "batch/FileOutcome.h"
#include "cli/HeldLog.h"

#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <functional>

// Paths as this system writes them, for a person or a program to read.
struct FileResult
{
    QString input;
    QString output;
    HeldLog log;
    FileOutcome outcome;
    // --info: the file was read, not converted.
    bool info = false;

    bool skipped() const { return outcome.ending == FileOutcome::Ending::Skipped; }
};

// Prints each file's result whole when the file ends, as log lines or as one
// JSON object, a progress line on standard error when that is a terminal, and
// a summary at the end.
class BatchReport
{
public:
    enum class Summary { None, Text, Json };

    BatchReport(bool json, bool quiet, bool verbose, bool showProgress, Summary summary,
                std::FILE *output = stdout, std::FILE *progressOutput = stderr);
    BatchReport(const BatchReport &) = delete;
    BatchReport &operator=(const BatchReport &) = delete;

    void fileEnded(const FileResult &result);
    // The files an interrupt left unstarted, named as the log names them.
    void notStarted(const QStringList &names);
    // Redrawn at most ten times a second.
    void progress(const Batch &batch);
    // Milliseconds from any start, for the redraw's pace; a monotonic clock
    // unless a test sets its own.
    void setClock(const std::function<qint64()> &milliseconds);
    // The progress line gives way to the summary, if any, which names the
    // inputs of the files that failed, as the file system names them.
    void finish(const Batch &batch, const QByteArrayList &failedPaths);

private:
    void printLog(const FileResult &result);
    void printJson(const FileResult &result);
    // Writes the texts, each made a JSON string, between commas.
    void writeJsonStrings(const FileResult &result, bool warningsOnly);
    static void addDocumentFacts(QJsonObject &object, const FileResult &result);
    void printSummaryText(const Batch &batch, const QByteArrayList &failedPaths);
    void printSummaryJson(const Batch &batch, const QByteArrayList &failedPaths);
    static void write(std::FILE *stream, const QByteArray &text);
    void print(const QByteArray &text);
    void drawProgress();
    void clearProgress();

    bool json;
    bool quiet;
    // Log lines for skipped files too.
    bool verbose;
    bool showProgress;
    Summary summary;
    std::FILE *output;
    std::FILE *progressOutput;
    // Else the progress line is erased with spaces.
    bool erasesWithEscape;
    QByteArray progressLine;
    // Of the progress line on the terminal, 0 once erased.
    int drawnWidth = 0;
    std::function<qint64()> clock;
    // When the progress line was last drawn; none yet.
    qint64 drawnAt = -1;
};

#endif
