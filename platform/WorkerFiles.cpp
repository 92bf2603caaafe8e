/*
 * Opens a request's input and output so that work can go on through descriptors alone, and gives
 * the output its final name in one step. The input has to be opened first, because creating the
 * document compares any existing file with it. The document is then written, measured and read
 * back through its descriptor until it is named or closed. An empty temporary name beside an open
 * document means that the file has no name yet, and naming and closing both act on that.
 */
#include "platform/WorkerFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <random>

namespace {
// Used both to make and to recognise temporary names, so the two agree on the length.
const int temporarySuffixLength = 6;
}

QString WorkerFiles::temporaryNameFor(const QString &documentPath)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device device;
    // The array holds 62 characters and a final zero, 63 bytes in all, so the indexes run from 0
    // to 61.
    std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
    QString name = documentPath + '.';
    for (int i = 0; i < temporarySuffixLength; ++i)
        name += QLatin1Char(letters[pick(device)]);
    return name;
}

bool WorkerFiles::isTemporaryName(const QString &fileName, const QString &documentName)
{
    // For "a.pdf" the prefix has 6 characters, so "a.pdf.x7Kq2Z" with its 12 fits and "a.pdf.x7K"
    // does not. The length is compared first, which keeps the iterator below within the string.
    const QString prefix = documentName + '.';
    return fileName.size() == prefix.size() + temporarySuffixLength && fileName.startsWith(prefix)
            && std::all_of(fileName.cbegin() + prefix.size(), fileName.cend(),
                           [](QChar c) { return c.isLetterOrNumber(); });
}

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

void closeFd(int &fd)
{
    // Setting the descriptor to -1 lets this be called again without closing a number that has
    // since been given to another file.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers repeat across file systems, so the device counts too. Links of either kind to
    // one file compare equal.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool WorkerFiles::writesDocuments()
{
    return true;
}

void WorkerFiles::openInput(const QString &path)
{
    closeFd(input);
    struct stat status;
    if (stat(encoded(path).constData(), &status) != 0) {
        // Kept because the lstat below may overwrite errno.
        const int error = errno;
        // A link that leads nowhere is there, but is no regular file.
        if (lstat(encoded(path).constData(), &status) == 0)
            inputProblem = InputProblem::NotRegular;
        else
            inputProblem = error == EACCES ? InputProblem::Unreadable : InputProblem::Missing;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        inputProblem = InputProblem::NotRegular;
        return;
    }
    // Not blocking: the path may have become a pipe since.
    input = open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (input < 0) {
        inputProblem = errno == EACCES ? InputProblem::Unreadable : InputProblem::Missing;
        return;
    }
    // Asked again of the descriptor: the path may lead to another file than it did at the first
    // check, and this answer is about the file really opened.
    if (fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        closeFd(input);
        inputProblem = InputProblem::NotRegular;
        return;
    }
    // Only the opening had to be non-blocking.
    fcntl(input, F_SETFL, fcntl(input, F_GETFL) & ~O_NONBLOCK);
    inputProblem = InputProblem::None;
    inputBytes = qint64(status.st_size);
}

void WorkerFiles::createDocument(const QString &documentPath)
{
    closeFd(document);
    temporaryName.clear();
    // Stands until the last line, so an early return reports a failure without setting it.
    documentProblem = DocumentProblem::CannotCreate;
    replacing = false;
    const QByteArray name = encoded(documentPath);
    struct stat existing;
    // lstat also finds a link that leads nowhere; the stat that follows then fails, and the name
    // is refused.
    if (lstat(name.constData(), &existing) == 0) {
        // Only a regular file may be replaced, never a folder, a device, a
        // pipe or a link to one, nor the recording itself.
        if (stat(name.constData(), &existing) != 0 || !S_ISREG(existing.st_mode))
            return;
        struct stat recording;
        // Compares files, not paths, so a link to the input is found as well.
        if (input >= 0 && fstat(input, &recording) == 0 && sameFile(existing, recording)) {
            documentProblem = DocumentProblem::LeadsToInput;
            return;
        }
        replacing = true;
    }
    const QByteArray folder = encoded(QFileInfo(documentPath).absolutePath());
    // The file has no name, so the system drops it once its last descriptor closes, even after a
    // crash. O_EXCL must stay out of these flags: it would forbid naming the file later.
    document = open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // With a missing or forbidden folder a named file would fail too; other errors, such as a file
    // system without unnamed files, lead to the named way.
    if (document < 0 && errno != ENOENT && errno != EACCES) {
        for (int attempt = 0; attempt < 16 && document < 0; ++attempt) {
            temporaryName = temporaryNameFor(documentPath);
            // O_EXCL never opens a file that is already there. A taken name gives EEXIST and
            // another try, up to 16; any other error ends the loop.
            document = open(encoded(temporaryName).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
            if (document < 0 && errno != EEXIST)
                break;
        }
    }
    if (document < 0) {
        // The last name tried may belong to someone else's file, which close() would otherwise
        // remove.
        temporaryName.clear();
        return;
    }
    // A replaced document keeps who may read it.
    if (replacing)
        fchmod(document, existing.st_mode & 07777);
    documentProblem = DocumentProblem::None;
}

qint64 WorkerFiles::documentSize() const
{
    struct stat status;
    if (document < 0 || fstat(document, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return qint64(status.st_size);
}

bool WorkerFiles::nameDocument(const QString &documentPath)
{
    if (document < 0)
        return false;
    QString named = temporaryName;
    bool ok = true;
    if (named.isEmpty()) {
        named = temporaryNameFor(documentPath);
        // Links the open file itself, by following its entry in /proc. linkat cannot replace an
        // existing file, hence the temporary name first and the rename after it.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(document);
        ok = linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(named).constData(), AT_SYMLINK_FOLLOW) == 0;
        // Nothing was created under this name, so the clean-up below must leave it alone.
        if (!ok)
            named.clear();
    } else {
        // Still the file this process created, not one put in its place.
        struct stat written;
        struct stat atName;
        ok = fstat(document, &written) == 0 && lstat(encoded(named).constData(), &atName) == 0
                && sameFile(written, atName);
    }
    // The data reaches the disk before the rename, so that a system crash does not leave the final
    // name on a document without its contents.
    ok = ok && fdatasync(document) == 0
            && rename(encoded(named).constData(), encoded(documentPath).constData()) == 0;
    if (!ok && !named.isEmpty())
        unlink(encoded(named).constData());
    if (ok)
        temporaryName.clear();
    // Closes the input as well, whether or not the naming worked.
    close();
    return ok;
}

bool WorkerFiles::readDocument(qint64 offset, char *into, int length) const
{
    int done = 0;
    while (done < length) {
        // pread leaves the file offset alone, which a process holding a copy of this descriptor
        // would share.
        const ssize_t count = pread(document, into + done, size_t(length - done), off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early: with 60 of 100 bytes there, the first read gives 60,
        // the next none, and the answer is false although part of the buffer is filled.
        if (count <= 0)
            return false;
        done += int(count);
    }
    return true;
}

void WorkerFiles::close()
{
    closeFd(input);
    // Only a document with a temporary name needs removing; an unnamed one vanishes with its
    // descriptor.
    if (!temporaryName.isEmpty())
        unlink(encoded(temporaryName).constData());
    temporaryName.clear();
    closeFd(document);
}

qint64 freeBytesOf(int descriptor)
{
    struct statvfs space;
    if (fstatvfs(descriptor, &space) != 0)
        return -1;
    // Counts the blocks open to ordinary users, without those reserved for root, in units of
    // f_frsize: 1000 blocks of 4096 bytes give 4096000.
    return qint64(space.f_bavail) * qint64(space.f_frsize);
}

qint64 modifiedSecondsOf(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return -1;
    return qint64(status.st_mtime);
}

#else

bool WorkerFiles::writesDocuments()
{
    // The functions below answer as their failing counterparts do: -1 or false.
    return false;
}

// Where no process opens files for another, nothing here is called.
void WorkerFiles::openInput(const QString &)
{
}

void WorkerFiles::createDocument(const QString &)
{
}

qint64 WorkerFiles::documentSize() const
{
    return -1;
}

bool WorkerFiles::readDocument(qint64, char *, int) const
{
    return false;
}

bool WorkerFiles::nameDocument(const QString &)
{
    return false;
}

void WorkerFiles::close()
{
}

qint64 freeBytesOf(int)
{
    return -1;
}

qint64 modifiedSecondsOf(int)
{
    return -1;
}

#endif
