#ifndef MEMORYREUSE_H
#define MEMORYREUSE_H

#include <QtGlobal>

// Decoding a compressed chunk allocates and frees buffers of megabytes, chunk
// after chunk; returned to the system each time, they come back as fresh
// pages that cost a fault each, more than the decoding itself. Freed blocks
// below the given size are kept for the next allocation instead. Returns
// false where the allocator offers no such setting.
namespace MemoryReuse {
bool keepFreedBlocksBelow(qint64 bytes);

// A process forked for one file writes a megabyte or so of fresh memory (the
// HDF5 library's metadata cache alone is half a megabyte), and each page of
// it costs a fault, dearer than zeroing it. The heap's next stretch of about
// the given size is taken in huge pages instead, where the kernel offers them
// on request. Returns false where it could not be arranged; nothing else
// changes then.
bool takeFreshMemoryInHugePages(qint64 bytes);
}

#endif
