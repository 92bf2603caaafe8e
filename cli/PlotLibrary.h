#ifndef PLOTLIBRARY_H
#define PLOTLIBRARY_H

#include "plot/PlotModule.h"

#include <QLibrary>

// The module that draws --plot's pictures, loaded only for them: the tool
// and its workers need no Qt Gui otherwise.
class PlotLibrary
{
public:
    // Looks beside the program, then where it is installed; returns what is
    // wrong, or nothing.
    QString load(const QString &programFolder);

    PlotModule::CreateApplication createApplication = nullptr;
    PlotModule::TraceWidth traceWidth = nullptr;
    PlotModule::WritePicture writePicture = nullptr;

private:
    QLibrary library;
};

#endif
