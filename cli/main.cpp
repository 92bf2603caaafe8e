#include "conversion/WorkerSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption workerOption("worker");
    workerOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(workerOption);
    parser.process(app);
    if (parser.isSet(workerOption))
        return WorkerSession().run();
    return 2;
}
