/*
 * Turns the argument list into a BatchOptions and a Mode that tells the caller what to do next.
 * The constructor registers the options with the Qt parser; parse() then reads their values in a
 * fixed order and hands groups of them to helpers. A helper that meets a bad value stores its
 * message through usageError() and returns false, and parse() stops there, so the message is about
 * the first problem found and batchOptions is only partly filled. The options are complete once
 * parse() has returned Convert or List; in Worker mode only confined has been set.
 */
#include "cli/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {
// Bounds for --plot-size, both ends included. The error message in parsePlot() is built from them,
// so it follows a change made here.
const int minimumPlotSide = 200;
const int maximumPlotWidth = 8192;
const int maximumPlotHeight = 16384;
}

// An option takes a value only where a value name such as DIR or N ends its constructor's
// arguments: "--jobs 4" consumes the 4, while --json stands alone. No default values are given to
// the parser, so value() is empty for an absent option, and the defaults named in the help texts
// must be kept true by the code that applies them.
CommandLine::CommandLine()
    : workerOption("worker"),
      outputDirOption({"o", "output-dir"},
                      "Write the documents into DIR (created when missing), keeping each file's "
                      "path relative to the folder argument it was found under; a file argument "
                      "goes to DIR/NAME.stlv. Default: beside each input. A DIR that cannot be "
                      "created or written ends the run before any file.",
                      "DIR"),
      jobsOption({"j", "jobs"}, "Convert N files at once (default: the number of processor cores). "
                                "Files end, and are reported, in the order they finish.", "N"),
      skipExistingOption("skip-existing", "Leave a file alone when its document already exists as a regular file."),
      updateOption("update", "Leave a file alone when its document exists as a regular file and is "
                             "not older than the recording."),
      shardOption("shard",
                  "Convert only part K of N of the files (0 <= K < N): every Nth file of the "
                  "sorted list, starting with file K.",
                  "K/N"),
      filesFromOption("files-from",
                      "Take input paths from FILE (- for standard input), one a line, besides "
                      "the PATH arguments; empty lines are skipped. A list holding NUL bytes "
                      "needs -0.",
                      "FILE"),
      nulOption({"0", "null"}, "Entries of --files-from, and the lines of --list, end in NUL, "
                               "as with find -print0."),
      listOption("list", "Print the input files this run would convert, one a line, and convert nothing."),
      jsonOption("json", "One JSON object per file on standard output instead of log lines, in the "
                         "order the files finish: input, output (null when no document was "
                         "written), ok (false for a file that lost sweeps), skipped, log (the "
                         "lines), warnings (the note and warning lines), error (the first error "
                         "line, or null), channels, sweeps, sweepsFailed, seconds, sampleRate, "
                         "channelNames, digitalLines (those converted). With --info, for every "
                         "file, also one that is missing or unreadable: input, ok (with --check, false "
                         "too for a sweep that cannot be converted), version (null "
                         "before 0.8), layout, sampleRate, storedSampleRate, channels ({name, "
                         "unit, scale, coefficients}), digitalLines (the active ones), "
                         "digitalIncluded, sweeps ({name, scans, seconds, readable}), document, "
                         "documentBytes, log, warnings, error."),
      summaryOption("summary", "End with a summary line on standard error even when it is not a "
                               "terminal, then the inputs that failed (with --json: a last JSON "
                               "object on standard output: summary, converted, failed (the inputs), "
                               "skipped, cancelled, bytes, seconds)."),
      quietOption({"q", "quiet"}, "Print only the log of files that fail or lose sweeps."),
      verboseOption("verbose", "Name the files left alone by --skip-existing or --update, too."),
      digitalOption("digital", "Convert the active digital input lines too: one column of 0 and 1 "
                               "per line and sweep, after the analog channels."),
      noSandboxOption("no-sandbox", "For debugging only: convert in workers that are not confined. "
                                    "A damaged or hostile recording may then harm the user's files."),
      infoOption("info", "Convert nothing: tell what each recording holds (version, rate, "
                         "channels, digital lines, sweeps) and what its document would hold. "
                         "Reads the header and the sweeps' shapes, not their samples: a sweep "
                         "whose samples are damaged is found only with --check."),
      checkOption("check", "With --info, also read every sample as a conversion would, which "
                           "takes about as long as reading the files: a sweep a conversion would "
                           "refuse is then told as one that cannot be converted, and its file "
                           "fails."),
      plotOption("plot", "Convert nothing: draw each recording, all its sweeps in sequence, one strip per "
                         "channel, into a PNG where its document would go (NAME.png), without a display. "
                         "--output-dir, --shard, --skip-existing, --update and --jobs work as for "
                         "conversions."),
      plotSizeOption("plot-size", "The pictures' size in pixels (default 1600x900).", "WxH"),
      sweepsOption("sweeps", "With --plot, draw only sweeps A to B, counted from 1 in name order (A-B, or A "
                             "for one).", "A-B"),
      formatOption("format",
                   "What to write: stlv, a Stelvar document NAME.stlv (default), or nwb, an NWB 2.7.0 "
                   "file NAME.nwb: each channel of each sweep a TimeSeries in /acquisition (raw int16 "
                   "with conversion and offset where the scaling is linear, else the scaled values as "
                   "float64), digital lines with --digital as series of 0 and 1, the sweeps in "
                   "/intervals/epochs, the run's clock as session_start_time.",
                   "FORMAT"),
      nwbCompressionOption("nwb-compression",
                           "How NWB series are stored: none, or deflate[:LEVEL] (0 to 9, default deflate:4), "
                           "shuffled, in chunks.",
                           "KIND"),
      metadataOption("metadata",
                     "With --format nwb, what an archive asks for, from a JSON object: session_description, "
                     "experimenter (list), lab, institution, keywords (list), subject {subject_id, species, "
                     "sex, age}. A bad file ends the run before any file.",
                     "FILE.json"),
      timeZoneOption("timezone",
                     "With --format nwb, the zone of the recordings' clocks: an IANA name or an offset "
                     "such as +02:00 (default: this machine's). SOURCE_DATE_EPOCH, when set, is the "
                     "files' creation date.",
                     "ZONE"),
      helpOption({"?", "h", "help"}, "Displays help on commandline options."),
      // The tool has no toolkit options to add to the help.
      helpAllOption("help-all", "Displays help on commandline options.")
{
    // The conversions themselves run in worker processes of this same program.
    workerOption.setFlags(QCommandLineOption::HiddenFromHelp);
    // Still accepted, and answered like --help.
    helpAllOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.setApplicationDescription("Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv) or NWB files (.nwb).");
    parser.addPositionalArgument("PATH",
                                 "A WaveSurfer file, or a folder: every file below it (recursively) "
                                 "whose name ends in \".h5\", in name order.",
                                 "PATH...");
    // An option missing from this list would be refused on the command line as unknown.
    parser.addOptions({workerOption, outputDirOption, jobsOption, skipExistingOption, updateOption, shardOption,
                       filesFromOption, nulOption, listOption, jsonOption, summaryOption, quietOption,
                       verboseOption, digitalOption, infoOption, checkOption, plotOption, plotSizeOption,
                       sweepsOption, formatOption, nwbCompressionOption, metadataOption, timeZoneOption,
                       noSandboxOption, helpOption, helpAllOption});
    // Registers -v and --version, so -v is not free for --verbose. There is no member for it,
    // which is why parse() asks for it by name.
    parser.addVersionOption();
}

// Help and Version win over everything but arguments the parser cannot read: "--help --jobs 0"
// shows the help and never looks at the 0. Call it once per object, since skip, the shard and the
// sweep range are assigned only when their options are given and would otherwise keep values from
// an earlier call.
CommandLine::Mode CommandLine::parse(const QStringList &arguments)
{
    // Fails for an unknown option or a missing value, for instance. Unlike process(), parse()
    // neither prints nor exits, which leaves both to the caller.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Printed by main, not by the parser: on Windows it shows a message box
    // where it finds no console, and waits for someone to close it.
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption))
        return Mode::Help;
    if (parser.isSet("version"))
        return Mode::Version;
    // Read before the Worker return below, because it is the one batch option that a worker
    // process takes from its own command line.
    batchOptions.confined = !parser.isSet(noSandboxOption);
    // A worker is started without a PATH, so it must leave before the checks that ask for one.
    if (parser.isSet(workerOption))
        return Mode::Worker;

    // The helper has already stored its message; calling usageError() here would replace it.
    if (!parseOutputDir())
        return Mode::UsageError;
    // Nothing is written with --info, so nothing is skipped either.
    if (!parser.isSet(infoOption)) {
        // With both options given, --skip-existing wins: a document that exists is left alone even
        // when it is older than its recording.
        if (parser.isSet(skipExistingOption))
            batchOptions.skip = SkipRule::DocumentExists;
        else if (parser.isSet(updateOption))
            batchOptions.skip = SkipRule::DocumentNotOlder;
    }
    batchOptions.nulSeparated = parser.isSet(nulOption);
    batchOptions.list = parser.isSet(listOption);
    batchOptions.json = parser.isSet(jsonOption);
    batchOptions.summary = parser.isSet(summaryOption);
    batchOptions.quiet = parser.isSet(quietOption);
    batchOptions.verbose = parser.isSet(verboseOption);
    batchOptions.digital = parser.isSet(digitalOption);
    // Must be set before parsePlot() runs, which refuses --plot together with it.
    batchOptions.info = parser.isSet(infoOption);
    batchOptions.check = parser.isSet(checkOption);
    if (batchOptions.check && !batchOptions.info)
        return usageError("--check goes with --info.");
    // The chain ends at the first helper that fails, so with several bad values the message names
    // the first in this order. parsePlot() covers --sweeps too, and parseFormat() the NWB options.
    if (!parseJobs() || !parseShard() || !parsePlot() || !parseFormat())
        return Mode::UsageError;
    batchOptions.paths = parser.positionalArguments();
    batchOptions.filesFrom = parser.value(filesFromOption);
    // value() is empty both for an absent option and for one given an empty name, so only isSet()
    // can tell the two apart.
    if (parser.isSet(filesFromOption) && batchOptions.filesFrom.isEmpty())
        return usageError("The file list must be named: - for standard input.");
    // The file list is not read here, so a list without entries passes this check.
    if (batchOptions.paths.isEmpty() && !parser.isSet(filesFromOption))
        return usageError("No PATH given.");
    // --info and --plot have no mode of their own: they come back as Convert, and the caller has
    // to look at the info and plot flags.
    return batchOptions.list ? Mode::List : Mode::Convert;
}

// A folder that does not exist yet passes, and nothing is created here.
bool CommandLine::parseOutputDir()
{
    batchOptions.outputDir = parser.value(outputDirOption);
    // Empty would silently mean beside the inputs.
    if (parser.isSet(outputDirOption) && batchOptions.outputDir.isEmpty()) {
        usageError("The output folder must not be empty.");
        return false;
    }
    const QFileInfo info(batchOptions.outputDir);
    // The test for an empty path covers the absent option, where there is no folder to look at.
    if (!batchOptions.outputDir.isEmpty() && info.exists() && !info.isDir()) {
        usageError("The output folder is a file: " + batchOptions.outputDir);
        return false;
    }
    return true;
}

bool CommandLine::parseJobs()
{
    // qMax keeps the default at one job or more, whatever the thread count is reported as.
    batchOptions.jobs = qMax(1, QThread::idealThreadCount());
    if (!parser.isSet(jobsOption))
        return true;
    bool ok = false;
    // toInt() clears ok for text, fractions and numbers too large for an int, so "abc" and "2.5"
    // end in the message below. 0 converts but fails the test for at least 1. There is no upper
    // limit.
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
    // Only digits match, so a sign or a space is refused and the index cannot be negative. Without
    // a match both flags stay false, and the value ends in the usage error.
    const QRegularExpressionMatch match = QRegularExpression("^(\\d+)/(\\d+)$").match(value);
    bool indexOk = false;
    bool countOk = false;
    if (match.hasMatch()) {
        // Matching digits can still be too many for an int; the flag catches that.
        batchOptions.shardIndex = match.captured(1).toInt(&indexOk);
        batchOptions.shardCount = match.captured(2).toInt(&countOk);
    }
    // "3/4" passes as the last of four parts, while "4/4" is refused because the index counts from
    // 0. "0/0" fails as well, since 0 is not below 0, so an accepted count is at least 1.
    if (indexOk && countOk && batchOptions.shardIndex < batchOptions.shardCount)
        return true;
    usageError("The shard must be K/N, whole numbers with 0 <= K < N: " + value);
    return false;
}

// Asks about help first, as parse() does, so the text agrees with the mode when help and version
// are both given. In any other mode it would return the version line, so call it only for Help and
// Version.
QString CommandLine::text() const
{
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption))
        return parser.helpText();
    return QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n';
}

// Relies on batchOptions.info being set already, and sets plot before calling parseSweeps(), which
// depends on it.
bool CommandLine::parsePlot()
{
    batchOptions.plot = parser.isSet(plotOption);
    if (batchOptions.plot && batchOptions.info) {
        usageError("--plot and --info do not go together.");
        return false;
    }
    // Called without --plot too, so that a stray --sweeps is refused instead of being ignored.
    if (!parseSweeps())
        return false;
    // Without the option, the size that BatchOptions starts with stays.
    if (!parser.isSet(plotSizeOption))
        return true;
    const QString value = parser.value(plotSizeOption);
    // At most five digits a side, so neither toInt() can overflow.
    const QRegularExpressionMatch match = QRegularExpression("^(\\d{1,5})x(\\d{1,5})$").match(value);
    // A default QSize has sides of -1, below the minimum, so text that does not match fails the
    // same range test as a size out of bounds.
    const QSize size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
    // Room for the axes, and no wider than a preview's columns.
    if (size.width() >= minimumPlotSide && size.height() >= minimumPlotSide && size.width() <= maximumPlotWidth
        && size.height() <= maximumPlotHeight) {
        batchOptions.plotSize = size;
        return true;
    }
    // The first arg() fills both places marked %1, giving "from 200x200 to 8192x16384". The user's
    // text goes in last, so that a place marker typed in it is not filled by a later arg().
    usageError(QString("The picture size must be WxH in pixels, from %1x%1 to %2x%3: %4")
                       .arg(minimumPlotSide).arg(maximumPlotWidth).arg(maximumPlotHeight).arg(value));
    return false;
}

// Turns a range counted from 1, both ends included, into a start counted from 0 and a number of
// sweeps.
bool CommandLine::parseSweeps()
{
    if (!parser.isSet(sweepsOption))
        return true;
    const QString value = parser.value(sweepsOption);
    if (!batchOptions.plot) {
        usageError("--sweeps goes with --plot.");
        return false;
    }
    // Nine digits always fit an int, so the conversions need no check and the sum further down
    // cannot overflow.
    const QRegularExpressionMatch match = QRegularExpression("^(\\d{1,9})(?:-(\\d{1,9}))?$").match(value);
    // Reading the groups before testing the match does no harm: a missing group is empty, and
    // toInt() makes 0 of it, which is refused.
    const int first = match.captured(1).toInt();
    const int last = match.captured(2).isEmpty() ? first : match.captured(2).toInt();
    if (!match.hasMatch() || first < 1 || last < first) {
        usageError("The sweeps must be A-B, from 1 and A no greater than B: " + value);
        return false;
    }
    // "3-5" gives a start of 2 and 3 sweeps; "4" gives a start of 3 and 1 sweep. How many sweeps a
    // recording has is not known here, so the range may reach past its last one.
    batchOptions.firstPlotSweep = first - 1;
    batchOptions.plotSweeps = last - first + 1;
    return true;
}

bool CommandLine::parseFormat()
{
    const QString format = parser.value(formatOption);
    // The names are compared with their case, so "NWB" is refused. "stlv" assigns nothing and
    // leaves the format that DocumentOptions starts with.
    if (format == QLatin1String("nwb"))
        batchOptions.document.format = DocumentFormat::Nwb;
    else if (parser.isSet(formatOption) && format != QLatin1String("stlv")) {
        usageError("The format must be stlv or nwb: " + format);
        return false;
    }
    const bool nwbSet = parser.isSet(nwbCompressionOption) || parser.isSet(metadataOption)
            || parser.isSet(timeZoneOption);
    // Tested once the format is settled, so the order of the options on the command line does not
    // matter.
    if (nwbSet && !batchOptions.document.isNwb()) {
        usageError("--nwb-compression, --metadata and --timezone go with --format nwb.");
        return false;
    }
    // For a Stelvar document parseNwbOptions() is not called, and neither the time zone nor the
    // creation date is looked at.
    return !batchOptions.document.isNwb() || parseNwbOptions();
}

bool CommandLine::parseNwbOptions()
{
    DocumentOptions &document = batchOptions.document;
    if (parser.isSet(nwbCompressionOption)) {
        const QString value = parser.value(nwbCompressionOption);
        // Group 1 is the whole value and group 2 the single digit of the level, missing for "none"
        // and plain "deflate".
        const QRegularExpressionMatch match = QRegularExpression("^(none|deflate(?::([0-9]))?)$").match(value);
        if (!match.hasMatch()) {
            usageError("The NWB compression must be none or deflate[:LEVEL], LEVEL 0 to 9: " + value);
            return false;
        }
        // -1 means no compression, anything else is the deflate level: "none" gives -1, "deflate"
        // gives 4 and "deflate:0" gives 0, which thus stays distinct from "none".
        document.nwbCompression = match.captured(1) == QLatin1String("none") ? -1
                : match.captured(2).isEmpty()                                ? 4
                                                                             : match.captured(2).toInt();
    }
    if (parser.isSet(metadataOption)) {
        // The result is the problem in words, empty when there is none.
        const QString problem = DocumentOptions::readMetadata(parser.value(metadataOption), document.nwbMetadata);
        if (!problem.isEmpty()) {
            usageError(problem);
            return false;
        }
    }
    document.timeZone = parser.value(timeZoneOption);
    // Also runs without --timezone, when the name is empty, so knownTimeZone() has to accept an
    // empty name for the default to work.
    if (!DocumentOptions::knownTimeZone(document.timeZone)) {
        usageError("Unknown time zone: " + document.timeZone);
        return false;
    }
    document.createdSeconds = DocumentOptions::sourceDateEpoch();
    return true;
}

// Returns the mode so that parse() can store the message and leave in one statement; the helpers
// ignore the result and return false. A second call replaces the first message.
CommandLine::Mode CommandLine::usageError(const QString &text)
{
    error = text;
    return Mode::UsageError;
}
