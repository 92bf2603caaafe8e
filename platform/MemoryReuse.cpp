#include "platform/MemoryReuse.h"

#if defined(__GLIBC__) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <malloc.h>
#endif
#if defined(__GLIBC__) && defined(Q_OS_LINUX) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <sys/mman.h>
#include <unistd.h>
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

#if defined(__GLIBC__) && defined(Q_OS_LINUX) && !defined(STELVAR_PLATFORM_FALLBACK)

namespace {
// Volatile: a block that nothing reads would otherwise never be taken.
void *volatile heldBelow = nullptr;
}

bool takeFreshMemoryInHugePages(qint64 bytes)
{
    const uintptr_t hugePage = 2 << 20;
    const size_t size = size_t(qBound<qint64>(hugePage, bytes, 1 << 30));
    // A block larger than the free memory at the heap's top makes the heap
    // grow by the block and as much again; only that stretch is untouched.
    const uintptr_t oldEnd = reinterpret_cast<uintptr_t>(sbrk(0));
    if (mallopt(M_TOP_PAD, int(size)) != 1)
        return false;
    void *const block = malloc(mallinfo2().keepcost + size);
    if (!block)
        return false;
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (oldEnd + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(hugePage - 1);
    free(block);
    if (first <= blockStart || end <= first + hugePage
        || madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE) != 0)
        return false;
    // Later blocks start at the first huge page: the heap below it stays
    // taken, for as long as this short-lived process lasts.
    const size_t below = first - blockStart;
    if (below >= 64)
        heldBelow = malloc(below - 64);
    return true;
}

#else

bool takeFreshMemoryInHugePages(qint64)
{
    return false;
}

#endif

} // namespace MemoryReuse
