#ifndef BATCHFILES_H
#define BATCHFILES_H

#include "conversion/DocumentFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Which files a run leaves alone because of the document already there.
enum class SkipRule { None, DocumentExists, DocumentNotOlder };

// One input of a batch. A batch may hold millions, so a file keeps little
// more than its path and works out the rest when asked.
struct BatchFile
{
    // A file that fails before any conversion, and why; NoRecordings is a
    // folder argument with no recording below it, reported in its turn.
    enum class Problem : quint8 { None, Missing, UndecodableName, SameDocument, NoRecordings };

    // The input as the file system names it; bytes take half the room of text.
    QByteArray path;
    // Empty: the document goes beside the input.
    QString outputDir;
    // SameDocument: the path of the earlier input that has the document.
    QByteArray documentOwner;
    qint64 size = 0;
    // Where the name the log gives the file starts in its path: the path
    // below the folder argument it was found under, or the file name.
    int nameStart = 0;
    Problem problem = Problem::None;
    // The run writes a picture of the recording (.png) where its document would go.
    bool picture = false;
    DocumentFormat format = DocumentFormat::Stelvar;

    QString input() const;
    // The path as given, in this system's form: as --list and the failed
    // list write it.
    QByteArray shownPath() const;
    // How the log names the file, in this system's form.
    QString name() const;
    // The document, or the picture, this run writes.
    QString output() const;
    // The line that says why the file fails before any conversion; empty when it does not.
    QString problemLine() const;
    // The line that says why the run leaves the file alone; empty when it converts it.
    QString skipLine(SkipRule rule) const;
};
Q_DECLARE_TYPEINFO(BatchFile, Q_MOVABLE_TYPE);

// Turns the path arguments and file lists into the files to convert and their
// documents. A folder gives the recordings below it (FolderWalk).
class BatchFiles
{
public:
    explicit BatchFiles(const QString &outputDir = QString(), bool pictures = false,
                        DocumentFormat format = DocumentFormat::Stelvar);

    void add(const QString &path);
    // The entries of a list (a file, or - for standard input), one per line or
    // each ending in NUL, read as they come so that a list of millions costs
    // only its files. Returns the usage error that refuses the list, or nothing.
    QString addList(const QString &source, bool nulSeparated);
    // The files in the order given, where a second input of a document fails
    // and the same file given twice is converted once.
    QVector<BatchFile> takeFiles();
    // The same for files added to a batch from firstNew on: only those may
    // fail or be dropped, the files before them keep their documents.
    static void markSecondInputsOfDocuments(QVector<BatchFile> &files, int firstNew);

    // Part index of count: every count-th file from the index-th on. The parts
    // are disjoint and together hold every file, whatever the machine.
    static QVector<BatchFile> shard(const QVector<BatchFile> &files, int index, int count);

private:
    void addFolder(const QString &folder);
    void addFile(const QString &input, int nameStart);
    static QString absoluteDocument(const BatchFile &file);

    QString outputDir;
    bool pictures = false;
    DocumentFormat format = DocumentFormat::Stelvar;
    QVector<BatchFile> collected;
};

#endif
