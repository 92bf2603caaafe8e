#ifndef AXISTICKS_H
#define AXISTICKS_H

#include <QString>
#include <QVector>

#include <functional>

// Round ticks for an axis, labelled in the unit's SI prefix that suits the
// values shown (mV, pA, µs), as many as fit without their labels touching.
namespace AxisTicks {

struct Unit
{
    // The unit with its prefix ("mV"); the unit as given when it takes none.
    QString text;
    // Multiplies a value in the given unit into this one.
    double factor = 1;
};

struct Tick
{
    // In the given unit, and its place on the axis.
    double value = 0;
    QString label;
};

// The prefixed unit for values up to magnitude in unit. A unit that is no
// SI unit ("counts", "") stays as it is; largestExponent caps the prefix
// (0 keeps seconds from becoming ks).
Unit unitFor(const QString &unit, double magnitude, int largestExponent = 12);

// Ticks in [low, high], given in the unit that factor scales from, on an
// axis length pixels long: a step of 1, 2 or 5 times a power of ten, the
// smallest for which each label's extent plus gap fits between neighbours.
// Empty for a range that is no range.
QVector<Tick> make(double low, double high, double factor, int length,
                   const std::function<int(const QString &)> &extent, int gap);

} // namespace AxisTicks

#endif
