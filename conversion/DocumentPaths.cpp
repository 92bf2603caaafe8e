#include "conversion/DocumentPaths.h"

#include "conversion/Conversion.h"

#include <QDir>

namespace DocumentPaths {

QString documentPath(const QString &input, const QString &pathBelowArgument, const QString &outputDir)
{
    if (outputDir.isEmpty())
        return Conversion::outputPathFor(input);
    return QDir(outputDir).filePath(Conversion::outputPathFor(pathBelowArgument));
}

}
