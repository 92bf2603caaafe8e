#ifndef PLOTVIEW_H
#define PLOTVIEW_H

#include <QVector>

// A channel's value range; an empty one means fit to what is shown.
struct ValueRange
{
    double low = 0;
    double high = 0;

    bool isValid() const { return high > low; }
    double span() const { return high - low; }
};

// How the user looks at a preview, apart from what it holds: each
// channel's range and whether it is shown, and the cursors.
struct PlotView
{
    // Per channel of the envelope; missing entries fit and show.
    QVector<ValueRange> ranges;
    QVector<bool> hidden;
    // Cursors at positions on the time axis, in scans.
    QVector<double> cursors;

    ValueRange rangeOf(int channel) const { return ranges.value(channel); }
    bool isHidden(int channel) const { return hidden.value(channel, false); }
};

#endif
