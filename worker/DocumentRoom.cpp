/*
 * Caps a byte limit by the free space less a reserve, a negative number meaning unbounded on both
 * sides.
 */
#include "worker/DocumentRoom.h"

namespace DocumentRoom {

qint64 beyondReserve(qint64 freeBytes)
{
    if (freeBytes < 0)
        return -1;
    // Dividing first cannot overflow; up to about 20 GiB free, the fixed 1 GiB is the larger.
    const qint64 reserve = qMax(leastReserve, freeBytes / 100 * reservePercent);
    return qMax<qint64>(0, freeBytes - reserve);
}

qint64 within(qint64 limit, qint64 freeBytes)
{
    const qint64 room = beyondReserve(freeBytes);
    if (room < 0)
        return limit;
    // qMin alone would let a negative limit win and drop the bound.
    return limit < 0 ? room : qMin(limit, room);
}

} // namespace DocumentRoom
