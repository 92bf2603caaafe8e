/*
 * Loads the drawing module at run time and looks up its three functions. The function pointers may
 * be used only after load() has returned an empty string; any other result is the message for the
 * user.
 */
#include "cli/PlotLibrary.h"

#include <QDir>

QString PlotLibrary::load(const QString &programFolder)
{
    const QDir folder(programFolder);
    QStringList tried;
    QStringList candidates{folder.filePath(PlotModule::name)};
    // Empty where the module is installed beside the program.
    const QString installed = QStringLiteral(STELVAR_PLOT_MODULE_DIR);
    // filePath() returns an absolute path unchanged, so the module's folder can be absolute or
    // relative to the program.
    if (!installed.isEmpty())
        candidates.append(folder.filePath(installed + '/' + PlotModule::name));
    for (const QString &candidate : qAsConst(candidates)) {
        library.setFileName(QDir::cleanPath(candidate));
        if (library.load())
            break;
        // The next attempt replaces errorString(), so each one is kept.
        tried.append(library.errorString());
    }
    if (!library.isLoaded())
        return "Error: --plot needs its drawing module, which could not be loaded: " + tried.join("; ");
    createApplication = reinterpret_cast<PlotModule::CreateApplication>(
            library.resolve(PlotModule::createApplicationSymbol));
    traceWidth = reinterpret_cast<PlotModule::TraceWidth>(library.resolve(PlotModule::traceWidthSymbol));
    writePicture = reinterpret_cast<PlotModule::WritePicture>(library.resolve(PlotModule::writePictureSymbol));
    // resolve() gives null for a missing symbol.
    if (!createApplication || !traceWidth || !writePicture)
        return "Error: the drawing module is of another version: " + library.fileName();
    return QString();
}
