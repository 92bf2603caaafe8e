/*
 * Tracks the furthest byte written instead of storing data, so reading always fails.
 */
#include "document/ByteCounter.h"

bool ByteCounter::open(OpenMode mode)
{
    end = 0;
    return QIODevice::open(mode | Unbuffered);
}

qint64 ByteCounter::size() const
{
    return qMax(end, pos());
}

qint64 ByteCounter::readData(char *, qint64)
{
    return -1;
}

qint64 ByteCounter::writeData(const char *, qint64 size)
{
    // Rewriting earlier bytes leaves the end alone.
    end = qMax(end, pos() + size);
    return size;
}
