#ifndef PLOTMODULE_H
#define PLOTMODULE_H

#include "conversion/PreviewEnvelope.h"

#include <QSize>
#include <QString>

class QCoreApplication;

// The entry points of the module that draws the tool's pictures. The tool
// loads it only for --plot, so that the tool and its workers otherwise need
// no Qt Gui: the module brings it, and the application it runs in.
namespace PlotModule {

// The module's file name without its system's prefix and suffix.
const char *const name = "stelvarplot";

// An application that draws text without a display: the one --plot runs in.
using CreateApplication = QCoreApplication *(*)(int &argc, char **argv);
const char *const createApplicationSymbol = "stelvarPlotApplication";

// The columns to ask a preview for, for a picture of size.
using TraceWidth = int (*)(const QSize &size);
const char *const traceWidthSymbol = "stelvarPlotTraceWidth";

// Writes envelope, under title, as a PNG of size to path; false, with the
// reason in problem, when it cannot.
using WritePicture = bool (*)(const PreviewEnvelope &envelope, const QString &title, const QSize &size,
                              const QString &path, QString &problem);
const char *const writePictureSymbol = "stelvarPlotWritePicture";

} // namespace PlotModule

#endif
