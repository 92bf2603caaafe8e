/*
 * Builds the list of batch entries from path arguments, giving each input the document it will be
 * written to. Files and folders both end in addFile(), which keeps one input per document through
 * a map shared by all add() calls. Bad paths stay in the list with their problem text, so they can
 * be reported like other files.
 */
#include "cli/BatchFiles.h"

#include "conversion/DocumentPaths.h"
#include "conversion/FolderWalk.h"

#include <QDir>
#include <QFileInfo>

BatchFiles::BatchFiles(const QString &outputDir)
    : outputDir(outputDir)
{
}

// A name that is not valid UTF-8 reaches Qt with replacement characters
// and cannot be opened by that text again.
QString BatchFiles::undecodableNameProblem(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link counts as present here, since exists() follows the link and isSymLink() does
    // not.
    if (!path.contains(QChar::ReplacementCharacter) || info.exists() || info.isSymLink())
        return QString();
    return "Error: the file name is not valid UTF-8 and cannot be opened: " + path;
}

void BatchFiles::add(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // A missing path with a replacement character also goes to addFile(), which reports the
        // encoding instead of a missing file.
        addFolder(path);
    } else if (info.exists() || info.isSymLink() || path.contains(QChar::ReplacementCharacter)) {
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
    // Absolute and canonical paths make different spellings of one file compare equal.
    const QString document = QFileInfo(output).absoluteFilePath();
    const QString canonicalInput = QFileInfo(input).canonicalFilePath();
    const auto earlier = inputOfDocument.constFind(document);
    file.problem = undecodableNameProblem(input);
    // Returns before the map is touched, so an unreadable name claims no document.
    if (!file.problem.isEmpty()) {
        collected.append(file);
        return;
    }
    if (earlier != inputOfDocument.constEnd()) {
        // The same file named twice is converted once.
        if (*earlier == canonicalInput)
            return;
        file.problem = "Error: another file of the batch has the same document: " + output;
    } else {
        // The first input keeps the document; a later, different one is listed with a problem.
        inputOfDocument.insert(document, canonicalInput);
    }
    collected.append(file);
}

QString BatchFiles::documentPath(const QString &input, const QString &relativePath) const
{
    return DocumentPaths::documentPath(input, relativePath, outputDir);
}

QVector<BatchFile> BatchFiles::shard(const QVector<BatchFile> &files, int index, int count)
{
    QVector<BatchFile> part;
    // Of 8 files, index 1 and count 3 take files 1, 4 and 7. The count must be positive for the
    // loop to advance, and the 64-bit counter cannot overflow on the last step.
    for (qint64 i = index; i < files.size(); i += count)
        part.append(files.at(int(i)));
    return part;
}
