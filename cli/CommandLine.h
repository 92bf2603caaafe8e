#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineParser>
#include <QStringList>

// What the user asked of stelvar-convert.
struct BatchOptions
{
    QStringList paths;
    QString outputDir;
    int jobs = 1;
    bool skipExisting = false;
    bool json = false;
    bool quiet = false;
    bool digital = false;
    // Tell what each recording holds instead of converting it.
    bool info = false;
};

// Reads the arguments of stelvar-convert. Help and version are printed, and
// the process ended, by the parser itself.
class CommandLine
{
public:
    enum class Mode { Convert, Worker, UsageError };

    CommandLine();
    Mode parse(const QStringList &arguments);

    BatchOptions options() const { return batchOptions; }
    QString errorText() const { return error; }

private:
    Mode usageError(const QString &text);

    QCommandLineParser parser;
    QCommandLineOption workerOption;
    QCommandLineOption outputDirOption;
    QCommandLineOption jobsOption;
    QCommandLineOption skipExistingOption;
    QCommandLineOption jsonOption;
    QCommandLineOption quietOption;
    QCommandLineOption digitalOption;
    QCommandLineOption infoOption;
    BatchOptions batchOptions;
    QString error;
};

#endif
