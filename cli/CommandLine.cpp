#include "cli/CommandLine.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

CommandLine::CommandLine()
    : workerOption("worker"),
      outputDirOption({"o", "output-dir"},
                      "Write the documents into DIR (created when missing), keeping each file's "
                      "path relative to the folder argument it was found under; a file argument "
                      "goes to DIR/NAME.stlv. Default: beside each input.",
                      "DIR"),
      jobsOption({"j", "jobs"}, "Convert N files at once (default: the number of processor cores).", "N"),
      skipExistingOption("skip-existing", "Leave a file alone when its document already exists as a regular file."),
      shardOption("shard",
                  "Convert only part K of N of the files (0 <= K < N): every Nth file of the "
                  "sorted list, starting with file K.",
                  "K/N"),
      filesFromOption("files-from",
                      "Take input paths from FILE (- for standard input), one a line, besides "
                      "the PATH arguments; empty lines are skipped.",
                      "FILE"),
      nulOption({"0", "null"}, "Entries of --files-from, and the lines of --list, end in NUL, "
                               "as with find -print0."),
      listOption("list", "Print the input files this run would convert, one a line, and convert nothing."),
      jsonOption("json", "One JSON object per file on standard output instead of log lines: "
                         "input, output, ok, skipped, log, channels, sweeps, sweepsFailed, seconds."),
      summaryOption("summary", "End with a summary line on standard error even when it is not a "
                               "terminal (with --json: a last JSON object on standard output)."),
      quietOption({"q", "quiet"}, "Print only the log of files that fail or lose sweeps."),
      digitalOption("digital", "Convert the active digital input lines too: one column of 0 and 1 "
                               "per line and sweep, after the analog channels."),
      infoOption("info", "Convert nothing: tell what each recording holds (version, rate, "
                         "channels, digital lines, sweeps) and what its document would hold.")
{
    // The conversions themselves run in worker processes of this same program.
    workerOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.setApplicationDescription("Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv).");
    parser.addPositionalArgument("PATH",
                                 "A WaveSurfer file, or a folder: every file below it (recursively) "
                                 "whose name ends in \".h5\", in name order.",
                                 "PATH...");
    parser.addOptions({workerOption, outputDirOption, jobsOption, skipExistingOption, shardOption,
                       filesFromOption, nulOption, listOption, jsonOption, summaryOption, quietOption,
                       digitalOption, infoOption});
    parser.addHelpOption();
    parser.addVersionOption();
}

CommandLine::Mode CommandLine::parse(const QStringList &arguments)
{
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet("help"))
        parser.showHelp(0);
    if (parser.isSet("version"))
        parser.showVersion();
    if (parser.isSet(workerOption))
        return Mode::Worker;

    batchOptions.outputDir = parser.value(outputDirOption);
    // Empty would silently mean beside the inputs.
    if (parser.isSet(outputDirOption) && batchOptions.outputDir.isEmpty())
        return usageError("The output folder must not be empty.");
    // Nothing is written with --info, so nothing is skipped either.
    batchOptions.skipExisting = parser.isSet(skipExistingOption) && !parser.isSet(infoOption);
    batchOptions.nulSeparated = parser.isSet(nulOption);
    batchOptions.list = parser.isSet(listOption);
    batchOptions.json = parser.isSet(jsonOption);
    batchOptions.summary = parser.isSet(summaryOption);
    batchOptions.quiet = parser.isSet(quietOption);
    batchOptions.digital = parser.isSet(digitalOption);
    batchOptions.info = parser.isSet(infoOption);
    if (!parseJobs() || !parseShard())
        return Mode::UsageError;
    batchOptions.paths = parser.positionalArguments();
    if (parser.isSet(filesFromOption)) {
        if (!readFilesFrom(parser.value(filesFromOption)))
            return Mode::UsageError;
    } else if (batchOptions.paths.isEmpty()) {
        return usageError("No PATH given.");
    }
    return batchOptions.list ? Mode::List : Mode::Convert;
}

bool CommandLine::parseJobs()
{
    batchOptions.jobs = qMax(1, QThread::idealThreadCount());
    if (!parser.isSet(jobsOption))
        return true;
    bool ok = false;
    batchOptions.jobs = parser.value(jobsOption).toInt(&ok);
    if (ok && batchOptions.jobs >= 1)
        return true;
    usageError("The number of jobs must be a whole number of at least 1: " + parser.value(jobsOption));
    return false;
}

bool CommandLine::parseShard()
{
    if (!parser.isSet(shardOption))
        return true;
    const QString value = parser.value(shardOption);
    const QRegularExpressionMatch match = QRegularExpression("^(\\d+)/(\\d+)$").match(value);
    bool indexOk = false;
    bool countOk = false;
    if (match.hasMatch()) {
        batchOptions.shardIndex = match.captured(1).toInt(&indexOk);
        batchOptions.shardCount = match.captured(2).toInt(&countOk);
    }
    if (indexOk && countOk && batchOptions.shardIndex < batchOptions.shardCount)
        return true;
    usageError("The shard must be K/N, whole numbers with 0 <= K < N: " + value);
    return false;
}

bool CommandLine::readFilesFrom(const QString &source)
{
    QFile file(source);
    const bool opened = source == "-" ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) {
        usageError("Cannot read the file list " + source + ": " + file.errorString());
        return false;
    }
    const char separator = batchOptions.nulSeparated ? '\0' : '\n';
    for (const QByteArray &entry : file.readAll().split(separator)) {
        if (!entry.isEmpty())
            batchOptions.paths.append(QFile::decodeName(entry));
    }
    return true;
}

CommandLine::Mode CommandLine::usageError(const QString &text)
{
    error = text;
    return Mode::UsageError;
}
