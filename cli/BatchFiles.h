#ifndef BATCHFILES_H
#define BATCHFILES_H

#include <QHash>
#include <QString>
#include <QVector>

struct BatchFile
{
    QString input;
    QString output;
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

private:
    static QString undecodableNameProblem(const QString &path);
    void addFolder(const QString &folder);
    void addFile(const QString &input, const QString &output);
    QString documentPath(const QString &input, const QString &relativePath) const;

    QString outputDir;
    QVector<BatchFile> collected;
    // The inputs of every document so far, to keep two files from one document.
    QHash<QString, QString> inputOfDocument;
};

#endif
