#include "cli/PlotLibrary.h"

#include <QDir>

QString PlotLibrary::load(const QString &programFolder)
{
    const QDir folder(programFolder);
    QStringList tried;
    for (const QString &candidate : {folder.filePath(PlotModule::name),
                                     folder.filePath(QStringLiteral(STELVAR_PLOT_MODULE_DIR "/") + PlotModule::name)}) {
        library.setFileName(QDir::cleanPath(candidate));
        if (library.load())
            break;
        tried.append(library.errorString());
    }
    if (!library.isLoaded())
        return "Error: --plot needs its drawing module, which could not be loaded: " + tried.join("; ");
    createApplication = reinterpret_cast<PlotModule::CreateApplication>(
            library.resolve(PlotModule::createApplicationSymbol));
    traceWidth = reinterpret_cast<PlotModule::TraceWidth>(library.resolve(PlotModule::traceWidthSymbol));
    writePicture = reinterpret_cast<PlotModule::WritePicture>(library.resolve(PlotModule::writePictureSymbol));
    if (!createApplication || !traceWidth || !writePicture)
        return "Error: the drawing module is of another version: " + library.fileName();
    return QString();
}
