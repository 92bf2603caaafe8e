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
    BatchOptions batchOptions;
    QString error;
};

#endif
