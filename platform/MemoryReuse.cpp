#include "platform/MemoryReuse.h"

#if defined(__GLIBC__) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <malloc.h>
#endif

namespace MemoryReuse {

#if defined(__GLIBC__) && !defined(STELVAR_PLATFORM_FALLBACK)

bool keepFreedBlocksBelow(qint64 bytes)
{
    const int size = int(qBound<qint64>(0, bytes, 1 << 30));
    // Blocks below the size come from the heap, not from their own mappings,
    // and the heap keeps up to that much free memory at its top.
    return mallopt(M_MMAP_THRESHOLD, size) == 1 && mallopt(M_TRIM_THRESHOLD, size) == 1;
}

#else

bool keepFreedBlocksBelow(qint64)
{
    return false;
}

#endif

} // namespace MemoryReuse
