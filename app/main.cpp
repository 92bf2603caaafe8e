#include "ui/FileConverter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The settings store, and so the conversion counter, is keyed by this identity.
    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setOrganizationDomain("stelvar-dizazedodi.org");
    QCoreApplication::setApplicationName("StelvarFileConverter");
    QCoreApplication::setApplicationVersion(STELVAR_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv) "
                                     "in a window, showing every step in its log.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("PATH",
                                 "A WaveSurfer file, or a folder: every file below it whose name ends "
                                 "in \".h5\", in name order. Converted at start, as if dropped on the window.",
                                 "[PATH...]");
    parser.process(app);

    FileConverter window;
    window.show();
    // Absolute, so that the log names them in full whatever the starting folder was.
    QStringList paths;
    for (const QString &argument : parser.positionalArguments())
        paths.append(QFileInfo(argument).absoluteFilePath());
    window.convert(paths);
    return app.exec();
}
