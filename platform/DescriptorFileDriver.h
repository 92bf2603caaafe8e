#ifndef DESCRIPTORFILEDRIVER_H
#define DESCRIPTORFILEDRIVER_H

#include <H5Ipublic.h>

#include <QtGlobal>

#include <cstddef>

// An HDF5 file driver that reads an already open descriptor and never opens
// a path: a confined process, which may open nothing, reads its recording
// through it, and a confined process writes a file through it too. A file
// read through it is only read, and a read that reaches past the file's end
// fails instead of giving zeros, so that no sample comes from beyond the
// file. A file written through it uses only pread, pwrite, fstat and
// ftruncate on its descriptor: it is emptied when created and cut to the
// library's end of data when closed. Once a write to it has failed, its later
// writes are dropped, so that the library can still close it; such a file is
// only fit to be removed, and takeWriteFailure() tells of it.
namespace DescriptorFileDriver {

// size bytes from offset on, whole, from any thread, without moving the
// file's position; false at an error or the file's end.
bool readAt(int descriptor, qint64 offset, size_t size, void *buffer);

// size bytes from offset on, whole; false at an error.
bool writeAt(int descriptor, qint64 offset, size_t size, const void *buffer);
// Makes the file size bytes long.
bool cutAt(int descriptor, qint64 size);
// The system's error number for the last write or cut that failed on this
// thread since the last call, or 0; the library's own messages lose it.
int takeWriteFailure();

// A new file-access property list that reads through descriptor; the
// caller closes both. Negative when the driver could not be registered.
hid_t accessList(int descriptor);
// The same for a file created through descriptor, open for reading and
// writing, with writableFileName(): the library never opens it, and the
// name, being absolute, never makes it ask for the working folder.
hid_t writableAccessList(int descriptor);
const char *writableFileName();

} // namespace DescriptorFileDriver

#endif
