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
      skipExistingOption("skip-existing", "Leave a file alone when its document already exists."),
      jsonOption("json", "One JSON object per file on standard output instead of log lines: "
                         "input, output, ok, skipped, log, channels, sweeps, seconds."),
      quietOption({"q", "quiet"}, "Print only the log of files that fail."),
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
    parser.addOptions({workerOption, outputDirOption, jobsOption, skipExistingOption, jsonOption,
                       quietOption, digitalOption, infoOption});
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
    batchOptions.jobs = qMax(1, QThread::idealThreadCount());
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        batchOptions.jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || batchOptions.jobs < 1)
            return usageError("The number of jobs must be a whole number of at least 1: "
                              + parser.value(jobsOption));
    }
    // Nothing is written with --info, so nothing is skipped either.
    batchOptions.skipExisting = parser.isSet(skipExistingOption) && !parser.isSet(infoOption);
    batchOptions.json = parser.isSet(jsonOption);
    batchOptions.quiet = parser.isSet(quietOption);
    batchOptions.digital = parser.isSet(digitalOption);
    batchOptions.info = parser.isSet(infoOption);
    return Mode::Convert;
}

CommandLine::Mode CommandLine::usageError(const QString &text)
{
    error = text;
    return Mode::UsageError;
}
