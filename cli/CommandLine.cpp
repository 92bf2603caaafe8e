#include "cli/CommandLine.h"

#include <QThread>

CommandLine::CommandLine()
    : workerOption("worker"),
      outputDirOption({"o", "output-dir"},
                      "Write the documents into DIR (created when missing), keeping each file's "
                      "path relative to the folder argument it was found under; a file argument "
                      "goes to DIR/NAME.stlv. Default: beside each input.",
                      "DIR"),
      jobsOption({"j", "jobs"}, "Convert N files at once (default: the number of processor cores).", "N"),
      skipExistingOption("skip-existing", "Leave a file alone when its document already exists as a regular file."),
      jsonOption("json", "One JSON object per file on standard output instead of log lines: "
                         "input, output, ok, skipped, log, channels, sweeps, sweepsFailed, seconds."),
      quietOption({"q", "quiet"}, "Print only the log of files that fail or lose sweeps.")
{
    // The conversions themselves run in worker processes of this same program.
    workerOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.setApplicationDescription("Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv).");
    parser.addPositionalArgument("PATH",
                                 "A WaveSurfer file, or a folder: every file below it (recursively) "
                                 "whose name ends in \".h5\", in name order.",
                                 "PATH...");
    parser.addOptions({workerOption, outputDirOption, jobsOption, skipExistingOption, jsonOption,
                       quietOption});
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

    batchOptions.paths = parser.positionalArguments();
    if (batchOptions.paths.isEmpty())
        return usageError("No PATH given.");
    batchOptions.outputDir = parser.value(outputDirOption);
    // Empty would silently mean beside the inputs.
    if (parser.isSet(outputDirOption) && batchOptions.outputDir.isEmpty())
        return usageError("The output folder must not be empty.");
    batchOptions.jobs = qMax(1, QThread::idealThreadCount());
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        batchOptions.jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || batchOptions.jobs < 1)
            return usageError("The number of jobs must be a whole number of at least 1: "
                              + parser.value(jobsOption));
    }
    batchOptions.skipExisting = parser.isSet(skipExistingOption);
    batchOptions.json = parser.isSet(jsonOption);
    batchOptions.quiet = parser.isSet(quietOption);
    return Mode::Convert;
}

CommandLine::Mode CommandLine::usageError(const QString &text)
{
    error = text;
    return Mode::UsageError;
}
