#include "batch/OutputFolder.h"

#include <QDir>
#include <QTemporaryFile>

QString OutputFolder::prepare(const QString &path)
{
    // The reason is that of the failed call, which Qt leaves in errno.
    if (!QDir().mkpath(path))
        return "Error: cannot create the output folder " + QDir::toNativeSeparators(path) + ": " + qt_error_string();
    QTemporaryFile probe(QDir(path).filePath(".stelvar-convert-XXXXXX"));
    if (!probe.open())
        return "Error: cannot write into the output folder " + QDir::toNativeSeparators(path) + ": "
                + probe.errorString();
    return QString();
}
