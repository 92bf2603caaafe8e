#ifndef POSITIONEDWRITE_H
#define POSITIONEDWRITE_H

#include <QtGlobal>

// Writes at a position of a file without moving its offset, so that two
// threads may write different parts of one file at once.
namespace PositionedWrite {

// False where the system has no such write: then nothing is written by it.
bool available();
// False unless all size bytes reached the file.
bool writeAt(int descriptor, const void *bytes, qint64 size, qint64 position);

}

#endif
