#include "cli/BatchConverter.h"
#include "cli/CommandLine.h"
#include "conversion/WorkerSession.h"
#include "platform/ProcessLimits.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("stelvar-convert");
    QCoreApplication::setApplicationVersion(STELVAR_VERSION);

    CommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments())) {
    case CommandLine::Mode::Worker:
        return WorkerSession().run();
    case CommandLine::Mode::UsageError:
        std::fprintf(stderr, "stelvar-convert: %s\nTry 'stelvar-convert --help'.\n",
                     qUtf8Printable(commandLine.errorText()));
        return 2;
    case CommandLine::Mode::Convert:
        break;
    }

    ProcessLimits::catchTerminationRequests();
    BatchConverter batch(commandLine.options());
    QObject::connect(&batch, &BatchConverter::done, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QTimer::singleShot(0, &batch, &BatchConverter::start);
    return app.exec();
}
