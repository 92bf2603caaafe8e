#include "batch/BatchFiles.h"

#include "conversion/DocumentPaths.h"
#include "conversion/FolderWalk.h"
#include "platform/FileNameBytes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
const qint64 listChunk = 1 << 16;

// Encoding leaves room for the longest result; a batch keeps its names long,
// in a copy of their own size.
QByteArray encoded(const QString &path)
{
    const QByteArray name = FileNameBytes::encode(path);
    return QByteArray(name.constData(), name.size());
}

// Lists written by Windows' own tools end their lines in CR LF, and no
// Windows file name holds a CR; elsewhere it may be part of the name.
QByteArray withoutCarriageReturn(const QByteArray &line)
{
#ifdef Q_OS_WIN
    if (line.endsWith('\r'))
        return line.left(line.size() - 1);
#endif
    return line;
}

// A name that is not valid UTF-8 reaches Qt with replacement characters
// and cannot be opened by that text again.
bool undecodable(const QString &path, const QFileInfo &info)
{
    return path.contains(QChar::ReplacementCharacter) && !info.exists() && !info.isSymLink();
}
}

QString BatchFile::input() const
{
    return FileNameBytes::decode(path);
}

// Only Windows has another form; elsewhere the bytes stay as they are, also
// those of names that are not UTF-8.
QByteArray BatchFile::shownPath() const
{
    return QDir::separator() == '/' ? path : QDir::toNativeSeparators(input()).toUtf8();
}

QString BatchFile::name() const
{
    return QDir::toNativeSeparators(input().mid(nameStart));
}

QString BatchFile::output() const
{
    DocumentOptions kind;
    kind.format = format;
    const QString document = DocumentPaths::documentPath(input(), input().mid(nameStart), outputDir, kind.suffix());
    if (!picture)
        return document;
    return document.left(document.lastIndexOf('.')) + QStringLiteral(".png");
}

QString BatchFile::problemLine() const
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        return "Error: no such file or folder: " + QDir::toNativeSeparators(input());
    case Problem::UndecodableName:
        return "Error: the file name is not valid UTF-8 and cannot be opened: " + input();
    case Problem::SameDocument:
        return "Error: " + QDir::toNativeSeparators(input()) + " has the same document as "
                + QDir::toNativeSeparators(FileNameBytes::decode(documentOwner)) + ": "
                + QDir::toNativeSeparators(output());
    case Problem::NoRecordings:
        return "No WaveSurfer files (.h5) below the folder: " + QDir::toNativeSeparators(input());
    }
    return QString();
}

// Only a document is left alone: a folder or a pipe there fails the
// conversion with its line.
QString BatchFile::skipLine(SkipRule rule) const
{
    if (rule == SkipRule::None || problem != Problem::None)
        return QString();
    const QFileInfo document(output());
    if (!document.isFile())
        return QString();
    const QString what = picture ? QStringLiteral("picture") : QStringLiteral("document");
    if (rule == SkipRule::DocumentExists)
        return "Skipped (" + what + " exists): " + name();
    if (document.lastModified() >= QFileInfo(input()).lastModified())
        return "Skipped (" + what + " up to date): " + name();
    return QString();
}

BatchFiles::BatchFiles(const QString &outputDir, bool pictures, DocumentFormat format)
    : outputDir(outputDir), pictures(pictures), format(format)
{
}

void BatchFiles::add(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        addFolder(path);
    } else if (info.exists() || info.isSymLink() || path.contains(QChar::ReplacementCharacter) || path.isEmpty()) {
        // An empty path (a dropped address that is no local file) is left to
        // the engine, which says what it needs.
        addFile(path, path.size() - info.fileName().size());
    } else {
        BatchFile file;
        file.path = encoded(path);
        file.nameStart = path.size() - info.fileName().size();
        file.problem = BatchFile::Problem::Missing;
        collected.append(file);
    }
}

QString BatchFiles::addList(const QString &source, bool nulSeparated)
{
    QFile list(source);
    const bool opened = source == "-" ? list.open(stdin, QIODevice::ReadOnly) : list.open(QIODevice::ReadOnly);
    if (!opened)
        return "Cannot read the file list " + source + ": " + list.errorString();
    const char separator = nulSeparated ? '\0' : '\n';
    QByteArray pending;
    for (QByteArray chunk = list.read(listChunk); !chunk.isEmpty(); chunk = list.read(listChunk)) {
        // Lines would run NUL-ended names together into one.
        if (!nulSeparated && chunk.contains('\0'))
            return "The file list " + source + " holds NUL bytes: if its entries end in NUL, "
                    "as with find -print0, read it with -0.";
        pending += chunk;
        int start = 0;
        for (int end = pending.indexOf(separator); end >= 0; end = pending.indexOf(separator, start)) {
            if (end > start)
                add(FileNameBytes::decode(withoutCarriageReturn(pending.mid(start, end - start))));
            start = end + 1;
        }
        pending.remove(0, start);
    }
    if (!pending.isEmpty())
        add(FileNameBytes::decode(withoutCarriageReturn(pending)));
    return QString();
}

void BatchFiles::addFolder(const QString &folder)
{
    const QStringList recordings = FolderWalk::recordingsBelow(folder);
    if (recordings.isEmpty()) {
        BatchFile file;
        file.path = encoded(folder);
        file.nameStart = folder.size() - QFileInfo(folder).fileName().size();
        file.problem = BatchFile::Problem::NoRecordings;
        collected.append(file);
    }
    const QDir root(folder);
    for (const QString &relativePath : recordings) {
        const QString input = root.filePath(relativePath);
        addFile(input, input.size() - relativePath.size());
    }
}

void BatchFiles::addFile(const QString &input, int nameStart)
{
    const QFileInfo info(input);
    BatchFile file;
    file.path = encoded(input);
    file.outputDir = outputDir;
    file.picture = pictures;
    file.format = format;
    file.nameStart = nameStart;
    file.size = info.size();
    if (undecodable(input, info))
        file.problem = BatchFile::Problem::UndecodableName;
    collected.append(file);
}

QVector<BatchFile> BatchFiles::takeFiles()
{
    markSecondInputsOfDocuments(collected, 0);
    return std::exchange(collected, {});
}

// Found by sorting a hash of each document rather than by a table of their
// paths, which would cost more than the files themselves.
void BatchFiles::markSecondInputsOfDocuments(QVector<BatchFile> &files, int firstNew)
{
    QVector<std::pair<uint, int>> byDocument;
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).problem == BatchFile::Problem::None)
            byDocument.append({qHash(absoluteDocument(files.at(i))), i});
    }
    // Stable by place: the first input of a document keeps it.
    std::sort(byDocument.begin(), byDocument.end());
    QVector<bool> givenAgain(files.size(), false);
    for (int begin = 0, end = 0; begin < byDocument.size(); begin = end) {
        QVector<int> owners;
        for (end = begin; end < byDocument.size() && byDocument.at(end).first == byDocument.at(begin).first; ++end) {
            const int index = byDocument.at(end).second;
            BatchFile &file = files[index];
            const QString document = absoluteDocument(file);
            const auto owner = std::find_if(owners.cbegin(), owners.cend(), [&](int earlier) {
                return absoluteDocument(files.at(earlier)) == document;
            });
            if (owner == owners.cend() || index < firstNew) {
                owners.append(index);
            } else if (QFileInfo(file.input()).canonicalFilePath()
                       == QFileInfo(files.at(*owner).input()).canonicalFilePath()) {
                givenAgain[index] = true;
            } else {
                file.problem = BatchFile::Problem::SameDocument;
                file.documentOwner = files.at(*owner).path;
            }
        }
    }
    // The same file given twice is converted once.
    if (!givenAgain.contains(true))
        return;
    QVector<BatchFile> kept;
    kept.reserve(files.size());
    for (int i = 0; i < files.size(); ++i) {
        if (!givenAgain.at(i))
            kept.append(files.at(i));
    }
    files = kept;
}

QString BatchFiles::absoluteDocument(const BatchFile &file)
{
    return QFileInfo(file.output()).absoluteFilePath();
}

QVector<BatchFile> BatchFiles::shard(const QVector<BatchFile> &files, int index, int count)
{
    // The whole list is shared, not copied.
    if (count == 1)
        return files;
    QVector<BatchFile> part;
    part.reserve(int(files.size() / count + 1));
    for (qint64 i = index; i < files.size(); i += count)
        part.append(files.at(int(i)));
    return part;
}
