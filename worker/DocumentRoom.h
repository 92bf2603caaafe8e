#ifndef DOCUMENTROOM_H
#define DOCUMENTROOM_H

#include <QtGlobal>

// How much of its file system one document may take. A reserve stays free,
// the larger of 1 GiB and 5 % of the free space: the system, the user's
// programs and the next documents keep room to write on a small disk, and a
// share of a large one, whatever a hostile recording makes its worker write.
namespace DocumentRoom {

const qint64 leastReserve = qint64(1) << 30;
const int reservePercent = 5;

// The free bytes beyond the reserve; -1 (no bound) when freeBytes is unknown (-1).
qint64 beyondReserve(qint64 freeBytes);
// limit, bounded by what is free beyond the reserve.
qint64 within(qint64 limit, qint64 freeBytes);

} // namespace DocumentRoom

#endif
