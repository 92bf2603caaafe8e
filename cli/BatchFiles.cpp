#include "cli/BatchFiles.h"

#include "conversion/ConversionEngine.h"
#include "conversion/FolderWalk.h"

#include <QDir>
#include <QFileInfo>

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
        addFile(path, documentPath(path, info.fileName()), info.fileName());
    } else {
        BatchFile file;
        file.input = path;
        file.name = path;
        file.problem = "Error: no such file or folder: " + path;
        collected.append(file);
    }
}

void BatchFiles::addFolder(const QString &folder)
{
    const QDir root(folder);
    const QStringList recordings = FolderWalk::recordingsBelow(folder);
    if (recordings.isEmpty())
        emptyFolders.append(folder);
    for (const QString &relativePath : recordings)
        addFile(root.filePath(relativePath), documentPath(root.filePath(relativePath), relativePath), relativePath);
}

void BatchFiles::addFile(const QString &input, const QString &output, const QString &name)
{
    BatchFile file;
    file.input = input;
    file.output = output;
    file.name = name;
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

QVector<BatchFile> BatchFiles::shard(const QVector<BatchFile> &files, int index, int count)
{
    QVector<BatchFile> part;
    for (qint64 i = index; i < files.size(); i += count)
        part.append(files.at(int(i)));
    return part;
}
