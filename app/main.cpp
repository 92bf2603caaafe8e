#include "ui/FileConverter.h"
#include "ui/SingleWindow.h"
#include "platform/Sandbox.h"
#include "platform/StandardStreams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void describeArguments(QCommandLineParser &parser)
{
    parser.setApplicationDescription("Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv) or NWB files "
                                     "(.nwb) in a window, showing every step in its log.");
    // Not addHelpOption: its --help-all lists toolkit options the window does not use.
    parser.addOption({{"?", "h", "help"}, "Displays help on commandline options."});
    QCommandLineOption helpAll("help-all", "Displays help on commandline options.");
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(helpAll);
    parser.addVersionOption();
    parser.addPositionalArgument("PATH",
                                 "A WaveSurfer file, or a folder: every file below it whose name ends "
                                 "in \".h5\", in name order. Converted at start, as if dropped on the window.",
                                 "[PATH...]");
}

// Help and version are text only, and must work without a display (over ssh,
// or for help2man while the package is built).
bool asksOnlyForText(int argc, char *argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Printed here, not by the parser: on Windows it shows a message box where it
// finds no console, and waits for someone to close it.
int printText(QCommandLineParser &parser)
{
    StandardStreams::useParentConsole();
    if (!parser.parse(QCoreApplication::arguments())) {
        StandardStreams::write(stderr, parser.errorText().toUtf8() + '\n');
        return 1;
    }
    if (parser.isSet("help") || parser.isSet("help-all"))
        StandardStreams::write(stdout, parser.helpText().toUtf8());
    else
        StandardStreams::write(stdout, (QCoreApplication::applicationName() + ' '
                                        + QCoreApplication::applicationVersion() + '\n').toUtf8());
    return 0;
}

// Where no display can be opened the toolkit aborts with a page about
// platform plugins; one line that points to the tool serves better. Its
// warnings are held back until the display is open, and then passed on.
QtMessageHandler toolkitHandler = nullptr;
QVector<QPair<QtMsgType, QString>> heldBack;

void holdBackUntilDisplayOpens(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        heldBack.append({type, message});
        return;
    }
    std::fputs("StelvarFileConverter: no display could be opened; to convert without one, "
               "use stelvar-convert (see stelvar-convert --help)\n", stderr);
    std::_Exit(1);
}

void passOnHeldBack()
{
    qInstallMessageHandler(toolkitHandler);
    const QMessageLogContext context;
    for (const auto &[type, message] : qAsConst(heldBack))
        toolkitHandler(type, context, message);
    heldBack.clear();
}

}

int main(int argc, char *argv[])
{
    // A worker that got out of its box cannot take this process over.
    Sandbox::protectMemory();
    // The settings store, and so the conversion counter, is keyed by this identity.
    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setOrganizationDomain("stelvar-dizazedodi.org");
    QCoreApplication::setApplicationName("StelvarFileConverter");
    QCoreApplication::setApplicationVersion(STELVAR_VERSION);

    QCommandLineParser parser;
    describeArguments(parser);
    if (asksOnlyForText(argc, argv)) {
        const QCoreApplication textOnly(argc, argv);
        return printText(parser);
    }

    toolkitHandler = qInstallMessageHandler(holdBackUntilDisplayOpens);
    QApplication app(argc, argv);
    passOnHeldBack();
    parser.process(app);

    // Absolute, so that the log names them in full whatever the starting folder was.
    QStringList paths;
    for (const QString &argument : parser.positionalArguments())
        paths.append(QFileInfo(argument).absoluteFilePath());
    if (SingleWindow::handOver(paths))
        return 0;
    SingleWindow singleWindow;
    singleWindow.listen();

    // The installed desktop entry and icon share this name.
    QGuiApplication::setDesktopFileName("org.stelvar_dizazedodi.StelvarFileConverter");
    QGuiApplication::setWindowIcon(QIcon::fromTheme("org.stelvar_dizazedodi.StelvarFileConverter"));

    FileConverter window;
    window.show();
    QObject::connect(&singleWindow, &SingleWindow::pathsReceived, &window, &FileConverter::convertHandedOver);
    window.convert(paths);
    return app.exec();
}
