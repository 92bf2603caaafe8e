#include "platform/DescriptorFileDriver.h"

#include <H5FDpublic.h>
#include <H5Fpublic.h>
#include <H5Ppublic.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The library reads a file's metadata in pieces of a few hundred bytes, each
// a system call of its own: about a hundred for a small recording. A file up
// to this size is read whole when opened and its metadata taken from there.
// Samples are still read from the file, so that none comes from bytes it no
// longer holds.
const haddr_t mostImageBytes = 1 << 20;

// What an access list hands the driver.
struct Access
{
    int descriptor;
    bool writable;
};

struct DescriptorFile
{
    H5FD_t base; // first: the library sees only this part
    int descriptor;
    bool writable;
    // A write failed: the file is only fit to be removed.
    bool failed;
    haddr_t endOfAddresses;
    haddr_t endOfFile;
    quint64 device;
    quint64 inode;
    // The whole file as opened, or null.
    unsigned char *image;
};

DescriptorFile *fileOf(H5FD_t *file)
{
    return reinterpret_cast<DescriptorFile *>(file);
}

const DescriptorFile *fileOf(const H5FD_t *file)
{
    return reinterpret_cast<const DescriptorFile *>(file);
}

H5FD_t *openFile(const char *, unsigned flags, hid_t accessList, haddr_t maxAddress)
{
    const auto *access = static_cast<const Access *>(H5Pget_driver_info(accessList));
    if (!access || maxAddress == 0 || maxAddress == HADDR_UNDEF)
        return nullptr;
    // A read-only access refuses every flag that could change the file, so
    // that only a writable one ever reaches a write or a cut.
    const unsigned changing = H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_EXCL | H5F_ACC_CREAT;
    if (access->writable ? !(flags & H5F_ACC_RDWR) : (flags & changing) != 0)
        return nullptr;
    const int descriptor = access->descriptor;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    if ((flags & H5F_ACC_TRUNC) && status.st_size != 0) {
        if (!DescriptorFileDriver::cutAt(descriptor, 0))
            return nullptr;
        status.st_size = 0;
    }
    auto *file = static_cast<DescriptorFile *>(std::calloc(1, sizeof(DescriptorFile)));
    if (!file)
        return nullptr;
    file->descriptor = descriptor;
    file->writable = access->writable;
    file->endOfFile = haddr_t(status.st_size);
    file->device = quint64(status.st_dev);
    file->inode = quint64(status.st_ino);
    if (!file->writable && file->endOfFile > 0 && file->endOfFile <= mostImageBytes) {
        file->image = static_cast<unsigned char *>(std::malloc(size_t(file->endOfFile)));
        // A file cut short since is read piece by piece, and fails there.
        if (file->image && !DescriptorFileDriver::readAt(descriptor, 0, size_t(file->endOfFile), file->image)) {
            std::free(file->image);
            file->image = nullptr;
        }
    }
    return &file->base;
}

// The descriptor stays open: it belongs to whoever made the access list.
herr_t closeFile(H5FD_t *file)
{
    std::free(fileOf(file)->image);
    std::free(file);
    return 0;
}

int compareFiles(const H5FD_t *first, const H5FD_t *second)
{
    const DescriptorFile *a = fileOf(first);
    const DescriptorFile *b = fileOf(second);
    if (a->device != b->device)
        return a->device < b->device ? -1 : 1;
    if (a->inode != b->inode)
        return a->inode < b->inode ? -1 : 1;
    return 0;
}

herr_t query(const H5FD_t *, unsigned long *flags)
{
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE
                | H5FD_FEAT_AGGREGATE_SMALLDATA;
    return 0;
}

haddr_t endOfAddresses(const H5FD_t *file, H5FD_mem_t)
{
    return fileOf(file)->endOfAddresses;
}

herr_t setEndOfAddresses(H5FD_t *file, H5FD_mem_t, haddr_t address)
{
    fileOf(file)->endOfAddresses = address;
    return 0;
}

haddr_t endOfFile(const H5FD_t *file, H5FD_mem_t)
{
    return fileOf(file)->endOfFile;
}

herr_t handleOf(H5FD_t *file, hid_t, void **handle)
{
    *handle = &fileOf(file)->descriptor;
    return 0;
}

herr_t read(H5FD_t *file, H5FD_mem_t type, hid_t, haddr_t address, size_t size, void *buffer)
{
    const DescriptorFile *f = fileOf(file);
    if (address > f->endOfAddresses || size > f->endOfAddresses - address)
        return -1;
    if (f->image && type != H5FD_MEM_DRAW && address <= f->endOfFile && size <= f->endOfFile - address) {
        std::memcpy(buffer, f->image + address, size);
        return 0;
    }
    // A file being written may be read where space is allocated but not yet
    // written: zeros, as from any file with a hole.
    if (f->writable && address + size > f->endOfFile) {
        const size_t inFile = address < f->endOfFile ? size_t(f->endOfFile - address) : 0;
        std::memset(static_cast<unsigned char *>(buffer) + inFile, 0, size - inFile);
        size = inFile;
    }
    return DescriptorFileDriver::readAt(f->descriptor, qint64(address), size, buffer) ? 0 : -1;
}

herr_t write(H5FD_t *file, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void *buffer)
{
    DescriptorFile *f = fileOf(file);
    if (!f->writable || address > f->endOfAddresses || size > f->endOfAddresses - address)
        return -1;
    // After a failed write the library is left to close the file: a close
    // whose flush fails leaves the library's state broken, to crash when the
    // process ends. The failure itself was reported, and is kept until taken.
    if (f->failed)
        return 0;
    if (!DescriptorFileDriver::writeAt(f->descriptor, qint64(address), size, buffer)) {
        f->failed = true;
        return -1;
    }
    f->endOfFile = qMax(f->endOfFile, haddr_t(address + size));
    return 0;
}

// A written file ends where the library's data ends: space it allocated and
// never wrote is still part of it.
herr_t truncate(H5FD_t *file, hid_t, hbool_t)
{
    DescriptorFile *f = fileOf(file);
    if (!f->writable || f->failed || f->endOfFile == f->endOfAddresses)
        return 0;
    if (!DescriptorFileDriver::cutAt(f->descriptor, qint64(f->endOfAddresses)))
        return -1;
    f->endOfFile = f->endOfAddresses;
    return 0;
}

H5FD_class_t driverClass()
{
    H5FD_class_t driver = {};
    driver.name = "stelvar-descriptor";
    driver.maxaddr = haddr_t(std::numeric_limits<qint64>::max());
    driver.fc_degree = H5F_CLOSE_WEAK;
    driver.fapl_size = sizeof(Access);
    driver.open = openFile;
    driver.close = closeFile;
    driver.cmp = compareFiles;
    driver.query = query;
    driver.get_eoa = endOfAddresses;
    driver.set_eoa = setEndOfAddresses;
    driver.get_eof = endOfFile;
    driver.get_handle = handleOf;
    driver.read = read;
    driver.write = write;
    driver.truncate = truncate;
    for (H5FD_mem_t &type : driver.fl_map)
        type = H5FD_MEM_DEFAULT;
    return driver;
}

hid_t makeAccessList(int descriptor, bool writable)
{
    static const H5FD_class_t driver = driverClass();
    static const hid_t id = H5FDregister(&driver);
    if (id < 0)
        return -1;
    const hid_t list = H5Pcreate(H5P_FILE_ACCESS);
    if (list < 0)
        return -1;
    const Access access = {descriptor, writable};
    if (H5Pset_driver(list, id, &access) < 0) {
        H5Pclose(list);
        return -1;
    }
    return list;
}

// The system's reason for the last write or cut that failed on this thread.
thread_local int writeFailure = 0;

// ok, noting errno as the reason when it is false; errno is cleared before
// the call, so that a call that wrote nothing without an error reads as EIO.
bool noted(bool ok)
{
    if (!ok)
        writeFailure = errno != 0 ? errno : EIO;
    return ok;
}

#if !defined(Q_OS_WIN)
// Repeats a positioned read or write until size bytes have gone; false at an
// error or when nothing more goes.
template<typename Bytes, typename Call>
bool whole(qint64 offset, size_t size, Bytes *bytes, Call call)
{
    while (size > 0) {
        const ssize_t n = call(bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += n;
        size -= size_t(n);
    }
    return true;
}
#endif

} // namespace

namespace DescriptorFileDriver {

bool readAt(int descriptor, qint64 offset, size_t size, void *buffer)
{
#if defined(Q_OS_WIN)
    // No pread there; only the Linux workers read through descriptors.
    Q_UNUSED(descriptor) Q_UNUSED(offset) Q_UNUSED(size) Q_UNUSED(buffer)
    return false;
#else
    // Zero bytes: the file ends before the data it declares.
    return whole(offset, size, static_cast<unsigned char *>(buffer),
                 [descriptor](unsigned char *b, size_t n, off_t at) { return pread(descriptor, b, n, at); });
#endif
}

bool writeAt(int descriptor, qint64 offset, size_t size, const void *buffer)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(descriptor) Q_UNUSED(offset) Q_UNUSED(size) Q_UNUSED(buffer)
    errno = ENOSYS;
    return noted(false);
#else
    errno = 0;
    return noted(whole(offset, size, static_cast<const unsigned char *>(buffer),
                       [descriptor](const unsigned char *b, size_t n, off_t at) { return pwrite(descriptor, b, n, at); }));
#endif
}

bool cutAt(int descriptor, qint64 size)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(descriptor) Q_UNUSED(size)
    errno = ENOSYS;
    return noted(false);
#else
    int result;
    do
        result = ftruncate(descriptor, off_t(size));
    while (result != 0 && errno == EINTR);
    return noted(result == 0);
#endif
}

int takeWriteFailure()
{
    const int failure = writeFailure;
    writeFailure = 0;
    return failure;
}

hid_t accessList(int descriptor)
{
    return makeAccessList(descriptor, false);
}

hid_t writableAccessList(int descriptor)
{
    return makeAccessList(descriptor, true);
}

const char *writableFileName()
{
    return "/descriptor";
}

} // namespace DescriptorFileDriver
