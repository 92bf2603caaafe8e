#include "conversion/DocumentPaths.h"

#include "conversion/ConversionEngine.h"

#include <QDir>

namespace DocumentPaths {

QString documentPath(const QString &input, const QString &pathBelowArgument, const QString &outputDir)
{
    if (outputDir.isEmpty())
        return ConversionEngine::outputPathFor(input);
    return QDir(outputDir).filePath(ConversionEngine::outputPathFor(pathBelowArgument));
}

}
