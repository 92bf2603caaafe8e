#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "batch/BatchFiles.h"

#include <QCommandLineParser>
#include <QSize>
#include <QStringList>

#include <limits>

// What the user asked of stelvar-convert.
struct BatchOptions
{
    // The PATH arguments; the entries of filesFrom follow them.
    QStringList paths;
    // The file list to read, - for standard input; empty for none.
    QString filesFrom;
    QString outputDir;
    int jobs = 1;
    // This run converts part shardIndex of shardCount of the batch.
    int shardIndex = 0;
    int shardCount = 1;
    SkipRule skip = SkipRule::None;
    // Name the files left alone, too.
    bool verbose = false;
    bool json = false;
    bool quiet = false;
    bool list = false;
    bool nulSeparated = false;
    bool summary = false;
    bool digital = false;
    // Print what each recording holds instead of converting it.
    bool info = false;
    // With info: read every sample, as a conversion would.
    bool check = false;
    // Write a picture of each recording (.png) instead of converting it.
    bool plot = false;
    QSize plotSize = QSize(1600, 900);
    // The sweeps drawn, counted from 0: from firstPlotSweep, plotSweeps of them.
    int firstPlotSweep = 0;
    int plotSweeps = std::numeric_limits<int>::max();
    // Stelvar documents or NWB files, and what an NWB file needs.
    DocumentOptions document;
    // Workers confine the children that read recordings.
    bool confined = true;
};

// Reads the arguments of stelvar-convert.
class CommandLine
{
public:
    enum class Mode { Convert, List, Worker, Help, Version, UsageError };

    CommandLine();
    Mode parse(const QStringList &arguments);

    BatchOptions options() const { return batchOptions; }
    QString errorText() const { return error; }
    // For Help and Version: what goes to standard output.
    QString text() const;

private:
    Mode usageError(const QString &text);
    bool parseJobs();
    bool parseShard();
    bool parseOutputDir();
    bool parsePlot();
    bool parseSweeps();
    bool parseFormat();
    bool parseNwbOptions();

    QCommandLineParser parser;
    QCommandLineOption workerOption;
    QCommandLineOption outputDirOption;
    QCommandLineOption jobsOption;
    QCommandLineOption skipExistingOption;
    QCommandLineOption updateOption;
    QCommandLineOption shardOption;
    QCommandLineOption filesFromOption;
    QCommandLineOption nulOption;
    QCommandLineOption listOption;
    QCommandLineOption jsonOption;
    QCommandLineOption summaryOption;
    QCommandLineOption quietOption;
    QCommandLineOption verboseOption;
    QCommandLineOption digitalOption;
    QCommandLineOption noSandboxOption;
    QCommandLineOption infoOption;
    QCommandLineOption checkOption;
    QCommandLineOption plotOption;
    QCommandLineOption plotSizeOption;
    QCommandLineOption sweepsOption;
    QCommandLineOption formatOption;
    QCommandLineOption nwbCompressionOption;
    QCommandLineOption metadataOption;
    QCommandLineOption timeZoneOption;
    QCommandLineOption helpOption;
    QCommandLineOption helpAllOption;
    BatchOptions batchOptions;
    QString error;
};

#endif
