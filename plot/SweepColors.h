#ifndef SWEEPCOLORS_H
#define SWEEPCOLORS_H

#include <QColor>

// Overlaid sweeps in order along one colour map, first to last, so that
// no two sweeps share a colour and the order can be read from it.
namespace SweepColors {

// The colour of a single trace.
QColor single();
// Position index of count, 0 to count - 1.
QColor at(int index, int count);
// The map at fraction 0 to 1.
QColor atFraction(double fraction);

} // namespace SweepColors

#endif
