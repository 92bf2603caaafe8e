#ifndef BATCHFILES_H
#define BATCHFILES_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

struct BatchFile
{
    QString input;
    QString output;
    // How the log names the input: its path below the folder argument it was
    // found under, or the file name of a file argument.
    QString name;
    // A file that fails before any conversion: the line that says why.
    QString problem;
    qint64 size = 0;
};

// Turns the path arguments into the files to convert and their documents.
// A folder gives the recordings below it (FolderWalk).
class BatchFiles
{
public:
    explicit BatchFiles(const QString &outputDir = QString());

    void add(const QString &path);
    QVector<BatchFile> files() const { return collected; }
    // The folder arguments with no recording below them.
    QStringList foldersWithoutRecordings() const { return emptyFolders; }

    // Part index of count: every count-th file from the index-th on. The parts
    // are disjoint and together hold every file, whatever the machine.
    static QVector<BatchFile> shard(const QVector<BatchFile> &files, int index, int count);

private:
    void addFolder(const QString &folder);
    void addFile(const QString &input, const QString &output, const QString &name);
    QString documentPath(const QString &input, const QString &relativePath) const;

    QString outputDir;
    QVector<BatchFile> collected;
    QStringList emptyFolders;
    // The inputs of every document so far, to keep two files from one document.
    QHash<QString, QString> inputOfDocument;
};

#endif
