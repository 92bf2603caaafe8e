#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineParser>
#include <QStringList>

// What the user asked of stelvar-convert.
struct BatchOptions
{
    // The PATH arguments, then the entries of --files-from.
    QStringList paths;
    QString outputDir;
    int jobs = 1;
    // This run converts part shardIndex of shardCount of the batch.
    int shardIndex = 0;
    int shardCount = 1;
    bool skipExisting = false;
    bool json = false;
    bool quiet = false;
    bool list = false;
    bool nulSeparated = false;
    bool summary = false;
    bool digital = false;
    // Print what each recording holds instead of converting it.
    bool info = false;
};

// Reads the arguments of stelvar-convert, and the file list they name. Help
// and version are printed, and the process ended, by the parser itself.
class CommandLine
{
public:
    enum class Mode { Convert, List, Worker, UsageError };

    CommandLine();
    Mode parse(const QStringList &arguments);

    BatchOptions options() const { return batchOptions; }
    QString errorText() const { return error; }

private:
    Mode usageError(const QString &text);
    bool parseJobs();
    bool parseShard();
    bool readFilesFrom(const QString &source);

    QCommandLineParser parser;
    QCommandLineOption workerOption;
    QCommandLineOption outputDirOption;
    QCommandLineOption jobsOption;
    QCommandLineOption skipExistingOption;
    QCommandLineOption shardOption;
    QCommandLineOption filesFromOption;
    QCommandLineOption nulOption;
    QCommandLineOption listOption;
    QCommandLineOption jsonOption;
    QCommandLineOption summaryOption;
    QCommandLineOption quietOption;
    QCommandLineOption digitalOption;
    QCommandLineOption infoOption;
    BatchOptions batchOptions;
    QString error;
};

#endif
