/*
 * Repeats pwrite until the whole range is written; the fallback build only reports false.
 */
#include "platform/PositionedWrite.h"

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cerrno>
#include <unistd.h>

namespace PositionedWrite {

bool available()
{
    return true;
}

bool writeAt(int descriptor, const void *bytes, qint64 size, qint64 position)
{
    const char *next = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t written = pwrite(descriptor, next, size_t(size), off_t(position));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since retrying without progress might never end.
        if (written <= 0)
            return false;
        // After a short write of 4096 out of 10000 bytes, the next round writes the remaining 5904
        // from 4096 further on.
        next += written;
        size -= written;
        position += written;
    }
    return true;
}

}

#else

namespace PositionedWrite {

bool available()
{
    return false;
}

bool writeAt(int, const void *, qint64, qint64)
{
    return false;
}

}

#endif
