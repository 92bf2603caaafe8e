/*
 * Picks a prefixed unit for the values of an axis, then round tick positions labelled in that
 * unit. A caller asks unitFor() first and hands the factor it returns to make(), which finds steps
 * and labels in the prefixed unit but gives each tick's value back in the unit the caller began
 * with. make() starts from a fine step and coarsens it until the labels fit.
 */
#include "plot/AxisTicks.h"

#include <QStringList>

#include <cmath>

namespace {

struct Prefix
{
    QChar symbol;
    int exponent;
};

// The micro sign stands before 'u', so symbolOf() writes the sign, while unitFor() reads either.
const Prefix prefixes[] = {{QChar('p'), -12}, {QChar('n'), -9}, {QChar(0x00B5), -6}, {QChar('u'), -6},
                           {QChar('m'), -3},  {QChar('k'), 3},  {QChar('M'), 6},     {QChar('G'), 9}};

// Units a prefix may be put before.
bool isSiUnit(const QString &unit)
{
    static const QStringList units{"V", "A", "s", "S", "F", "Hz", "W", "Ohm", QString(QChar(0x03A9))};
    return units.contains(unit);
}

QChar symbolOf(int exponent)
{
    for (const Prefix &prefix : prefixes) {
        if (prefix.exponent == exponent)
            return prefix.symbol;
    }
    return QChar();
}

QString labelOf(double value, double step)
{
    // Digits enough to tell neighbours apart, and never "-0".
    if (std::fabs(value) < step / 2)
        value = 0;
    // A step of 0.5 gives one decimal, 0.01 gives two and 20 none; the 1e-9 keeps an exact power
    // of ten from gaining a digit by rounding.
    const int decimals = qBound(0, int(-std::floor(std::log10(step) + 1e-9)), 15);
    return QString::number(value, 'f', decimals);
}

// 1, 2 or 5 times a power of ten, at least rough.
double niceStep(double rough)
{
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough * (1 - 1e-9))
            return factor * power;
    }
    return 10 * power;
}

double nextStep(double step)
{
    // Times 1.5 lands past the present step: 1 leads to 2, 2 to 5 and 5 to 10.
    return niceStep(step * 1.5);
}

} // namespace

namespace AxisTicks {

Unit unitFor(const QString &unit, double magnitude, int largestExponent)
{
    QString base = unit;
    int given = 0;
    if (!isSiUnit(unit) && unit.size() > 1 && isSiUnit(unit.mid(1))) {
        for (const Prefix &prefix : prefixes) {
            if (prefix.symbol == unit.at(0)) {
                given = prefix.exponent;
                base = unit.mid(1);
            }
        }
    }
    if (!isSiUnit(base) || !std::isfinite(magnitude) || magnitude <= 0)
        return {unit, 1};
    // The exponent, a multiple of 3, that puts magnitude in [1, 1000).
    const double inBase = magnitude * std::pow(10.0, given);
    // 2500 pA is 2.5e-9 A, so the exponent is -9 and the result nA with factor 0.001.
    int exponent = int(std::floor(std::log10(inBase) / 3 + 1e-9)) * 3;
    exponent = qBound(-12, qMin(exponent, largestExponent), 9);
    const QChar symbol = symbolOf(exponent);
    return {symbol.isNull() ? base : symbol + base, std::pow(10.0, given - exponent)};
}

QVector<Tick> make(double low, double high, double factor, int length,
                   const std::function<int(const QString &)> &extent, int gap)
{
    QVector<Tick> ticks;
    const double from = low * factor;
    const double to = high * factor;
    const double span = to - from;
    if (!(span > 0) || !std::isfinite(span) || length < 2 || !(factor > 0))
        return ticks;
    // A label's extent is found by trying it: start where the gap alone fits.
    double step = niceStep(span * qMax(gap, 1) / length);
    for (int tries = 0; tries < 64; ++tries) {
        // Steps too fine to tell apart at this magnitude are no steps.
        if (step <= std::fabs(from) * 1e-13 || step <= std::fabs(to) * 1e-13) {
            step = nextStep(step);
            continue;
        }
        // The 1e-9 keeps a tick that lies on a limit when the division rounds it slightly outside.
        const double first = std::ceil(from / step - 1e-9);
        const double last = std::floor(to / step + 1e-9);
        const double pitch = step / span * length;
        ticks.clear();
        int widest = 0;
        for (double k = first; k <= last && ticks.size() <= length; ++k) {
            const double value = k * step;
            const QString label = labelOf(value, step);
            widest = qMax(widest, extent(label));
            ticks.append({value / factor, label});
        }
        // Range 0 to 10 on 100 pixels, labels 15 wide, gap 2: steps 0.2, 0.5 and 1 give pitches 2,
        // 5 and 10; step 2 gives 20, enough for 17.
        if (pitch >= widest + gap)
            return ticks;
        step = nextStep(step);
    }
    return {};
}

} // namespace AxisTicks
