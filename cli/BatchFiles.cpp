#include "cli/BatchFiles.h"

#include "conversion/ConversionEngine.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

BatchFiles::BatchFiles(const QString &outputDir)
    : outputDir(outputDir)
{
}

void BatchFiles::add(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        addFolder(path);
    } else if (info.exists()) {
        addFile(path, documentPath(path, info.fileName()));
    } else {
        BatchFile file;
        file.input = path;
        file.problem = "Error: no such file or folder: " + path;
        collected.append(file);
    }
}

void BatchFiles::addFolder(const QString &folder)
{
    QSet<QString> walked;
    QStringList found;
    collectFolder(folder, walked, found);
    std::sort(found.begin(), found.end());
    const QDir root(folder);
    for (const QString &relativePath : qAsConst(found))
        addFile(root.filePath(relativePath), documentPath(root.filePath(relativePath), relativePath));
}

// Links to folders are followed, but a folder already walked (an ancestor
// reached through a link, say) is not walked again.
void BatchFiles::collectFolder(const QString &folder, QSet<QString> &walked, QStringList &found) const
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || walked.contains(canonical))
        return;
    walked.insert(canonical);
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            QStringList below;
            collectFolder(entry.filePath(), walked, below);
            for (const QString &path : qAsConst(below))
                found.append(entry.fileName() + '/' + path);
        } else if (entry.fileName().endsWith(QLatin1String(".h5"))) {
            found.append(entry.fileName());
        }
    }
}

void BatchFiles::addFile(const QString &input, const QString &output)
{
    BatchFile file;
    file.input = input;
    file.output = output;
    file.size = QFileInfo(input).size();
    const QString document = QFileInfo(output).absoluteFilePath();
    const QString canonicalInput = QFileInfo(input).canonicalFilePath();
    const auto earlier = inputOfDocument.constFind(document);
    if (earlier != inputOfDocument.constEnd()) {
        // The same file named twice is converted once.
        if (*earlier == canonicalInput)
            return;
        file.problem = "Error: another file of the batch has the same document: " + output;
    } else {
        inputOfDocument.insert(document, canonicalInput);
    }
    collected.append(file);
}

QString BatchFiles::documentPath(const QString &input, const QString &relativePath) const
{
    if (outputDir.isEmpty())
        return ConversionEngine::outputPathFor(input);
    return QDir(outputDir).filePath(ConversionEngine::outputPathFor(relativePath));
}
