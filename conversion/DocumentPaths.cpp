#include "conversion/DocumentPaths.h"

#include <QDir>

namespace DocumentPaths {

QString besideInput(const QString &input)
{
    // Only the file name's own suffix changes: the document lands beside the input.
    if (!input.endsWith(".h5"))
        return input + ".stlv";
    return input.left(input.size() - 3) + ".stlv";
}

QString documentPath(const QString &input, const QString &pathBelowArgument, const QString &outputDir)
{
    if (outputDir.isEmpty())
        return besideInput(input);
    return QDir(outputDir).filePath(besideInput(pathBelowArgument));
}

}
