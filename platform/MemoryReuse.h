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
}

#endif
