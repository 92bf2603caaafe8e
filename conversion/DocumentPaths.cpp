#include "conversion/DocumentPaths.h"

#include <QDir>

namespace DocumentPaths {

QString besideInput(const QString &input, const QString &suffix)
{
    // Only the file name's own suffix changes: the document lands beside the input.
    if (!input.endsWith(".h5"))
        return input + suffix;
    return input.left(input.size() - 3) + suffix;
}

QString documentPath(const QString &input, const QString &pathBelowArgument, const QString &outputDir,
                     const QString &suffix)
{
    if (outputDir.isEmpty())
        return besideInput(input, suffix);
    return QDir(outputDir).filePath(besideInput(pathBelowArgument, suffix));
}

}
