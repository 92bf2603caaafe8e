#ifndef DOCUMENTPATHS_H
#define DOCUMENTPATHS_H

#include <QString>

// Where a recording's document goes, shared by the window, the tool and the
// engine so that an output folder is filled alike whichever front end is
// given it.
namespace DocumentPaths {

// The input's path with the file name's final ".h5" made suffix.
QString besideInput(const QString &input, const QString &suffix = QStringLiteral(".stlv"));
// Beside the input when outputDir is empty; otherwise in outputDir at the
// input's path below the folder it was found under (pathBelowArgument; a
// file given by itself has just its file name there).
QString documentPath(const QString &input, const QString &pathBelowArgument, const QString &outputDir,
                     const QString &suffix = QStringLiteral(".stlv"));

}

#endif
