/*
 * Blends a colour from the two anchors next to a position on the map; at() spreads count positions
 * evenly over it, both ends included.
 */
#include "plot/SweepColors.h"

#include <cmath>

namespace {

// Dark to light, every step dark enough to see on white.
const QColor anchors[] = {QColor(68, 1, 84), QColor(49, 104, 142), QColor(31, 150, 130), QColor(90, 170, 50),
                          QColor(210, 140, 0)};
const int anchorCount = int(sizeof anchors / sizeof *anchors);

int blend(int a, int b, double t)
{
    return int(std::lround(a + (b - a) * t));
}

} // namespace

namespace SweepColors {

QColor single()
{
    return QColor(20, 60, 160);
}

QColor at(int index, int count)
{
    return count < 2 ? single() : atFraction(double(index) / (count - 1));
}

QColor atFraction(double fraction)
{
    const double place = qBound(0.0, fraction, 1.0) * (anchorCount - 1);
    // Fraction 1 gives place 4; low is held at 3 with t = 1, so that low + 1 stays within the five
    // anchors.
    const int low = qMin(int(place), anchorCount - 2);
    const double t = place - low;
    const QColor &a = anchors[low];
    const QColor &b = anchors[low + 1];
    return QColor(blend(a.red(), b.red(), t), blend(a.green(), b.green(), t), blend(a.blue(), b.blue(), t));
}

} // namespace SweepColors
