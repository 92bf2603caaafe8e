#ifndef WORKERFILES_H
#define WORKERFILES_H

#include <QString>

// The files of one request, opened by a process that may open files for a
// child that may not: the recording, read-only, and the document, created
// unnamed in its folder and named only once it has been checked. Where a
// file could not be opened its descriptor is -1 and the problem says why,
// so that the child words the same lines as when it opens files itself.
struct WorkerFiles
{
    enum class InputProblem { None, Missing, Unreadable, NotRegular };
    enum class DocumentProblem { None, LeadsToInput, CannotCreate };

    int input = -1;
    InputProblem inputProblem = InputProblem::Missing;
    qint64 inputBytes = 0;

    int document = -1;
    DocumentProblem documentProblem = DocumentProblem::CannotCreate;
    // An older document of the same name is there.
    bool replacing = false;
    // Empty where the document has no name until it is checked.
    QString temporaryName;

    // Whether this system creates a document unnamed and has it written
    // through its descriptor; where it does not (Windows, and the build of
    // its platform code elsewhere), nothing below opens or creates a file.
    static bool writesDocuments();

    // Opens path read-only when it is a regular file (a link to one is
    // followed), never a pipe or a device.
    void openInput(const QString &path);
    // Creates the document in documentPath's folder, refusing a name taken
    // by anything but a regular file, or leading to the input.
    void createDocument(const QString &documentPath);
    // The document's size now; -1 when it is not a regular file.
    qint64 documentSize() const;
    // Reads length bytes of the document at offset; false when they are not all there.
    bool readDocument(qint64 offset, char *into, int length) const;
    // Names the checked document documentPath in one step, replacing an
    // older one only now; false when it could not, and then it is removed.
    bool nameDocument(const QString &documentPath);
    // Closes both, removing a document that was not named.
    void close();

    // The name a document has while it is written where the file system
    // keeps no unnamed file: the document's name, a dot and six letters or
    // digits, as QSaveFile names it too. A fresh one each call.
    static QString temporaryNameFor(const QString &documentPath);
    // Whether fileName (a name, no folder) has that form for documentName.
    static bool isTemporaryName(const QString &fileName, const QString &documentName);
};

// Free bytes on the file system of an open file; -1 when unknown.
qint64 freeBytesOf(int descriptor);
// Seconds since 1970 of an open file's last change; -1 when unknown.
qint64 modifiedSecondsOf(int descriptor);

#endif
