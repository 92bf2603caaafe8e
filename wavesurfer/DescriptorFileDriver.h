#ifndef DESCRIPTORFILEDRIVER_H
#define DESCRIPTORFILEDRIVER_H

#include <H5Ipublic.h>

#include <QtGlobal>

#include <cstddef>

// An HDF5 file driver that reads an already open descriptor and never opens
// a path: a confined process, which may open nothing, reads its recording
// through it. Read-only; a read that reaches past the file's end fails
// instead of giving zeros, so that no sample comes from beyond the file.
namespace DescriptorFileDriver {

// size bytes from offset on, whole, from any thread, without moving the
// file's position; false at an error or the file's end.
bool readAt(int descriptor, qint64 offset, size_t size, void *buffer);

// A new file-access property list that reads through descriptor; the
// caller closes both. Negative when the driver could not be registered.
hid_t accessList(int descriptor);

} // namespace DescriptorFileDriver

#endif
