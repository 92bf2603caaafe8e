#ifndef BATCHREPORT_H
#define BATCHREPORT_H

#include "conversion/Batch.h"
#include "conversion/ConversionResult.h"
#include "conversion/LogEntry.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

// Paths as this system writes them, for a person or a program to read.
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
    // Skipped, or converted with every sweep.
    static bool complete(const FileResult &result);
    // The files an interrupt left unstarted, named as the log names them.
    void notStarted(const QStringList &names);
    // Redrawn at most ten times a second.
    void progress(const Batch &batch);
    // The progress line gives way to the summary, if any, which names the
    // inputs of the files that failed, as the file system names them.
    void finish(const Batch &batch, const QByteArrayList &failedPaths);

private:
    QByteArray logText(const FileResult &result) const;
    QByteArray jsonText(const FileResult &result) const;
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
    QElapsedTimer sinceDrawn;
};

#endif
