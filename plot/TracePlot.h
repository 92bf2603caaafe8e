#ifndef TRACEPLOT_H
#define TRACEPLOT_H

#include "conversion/PreviewEnvelope.h"
#include "plot/PlotView.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// Draws a preview's envelope as stacked strips, one per channel shown, each
// with its name, unit and a y axis in its unit, over a time axis; digital
// lines as thin strips. A line above the strips says what the picture
// cannot show (values that are no calibrated units, lines left out) and
// which colour is which sweep. Sweeps in sequence are marked and named
// where each begins, and a damaged sweep is a gap under its name. The
// preview window and the tool's pictures share it, so that both show the
// same thing.
class TracePlot
{
public:
    struct Strip
    {
        int channel = 0;
        QRect rect;
        ValueRange range;
    };

    explicit TracePlot(const QFont &font);

    // The part of area where traces are drawn: its width is the columns to
    // ask a preview for.
    QRect traceArea(const QRect &area) const;
    // The strips of the channels shown, top to bottom.
    QVector<Strip> strips(const QRect &area, const PreviewEnvelope &envelope, const PlotView &view) const;
    // Draws envelope into area; an empty envelope leaves its strips blank.
    void draw(QPainter &painter, const QRect &area, const PreviewEnvelope &envelope,
              const PlotView &view = PlotView()) const;

    // The channel's least and greatest value over every trace, with a
    // margin; empty when it shows no value. A digital line spans 0 to 1.
    static ValueRange fitRange(const PreviewEnvelope &envelope, int channel);
    // Where a position on the time axis, in scans, lies across traces.
    static double xOf(const QRect &traces, const PreviewEnvelope &envelope, double scan);
    static double scanAt(const QRect &traces, const PreviewEnvelope &envelope, int x);
    static double valueAt(const Strip &strip, int y);
    // A channel's name and unit as its strip shows them.
    static QString channelLabel(const PreviewEnvelope::Channel &channel, const ValueRange &range);

private:
    void drawStrip(QPainter &painter, const Strip &strip, const PreviewEnvelope &envelope) const;
    void drawTrace(QPainter &painter, const QRect &strip, const PreviewEnvelope::Column &column,
                   const ValueRange &range) const;
    void drawValueAxis(QPainter &painter, const Strip &strip, const PreviewEnvelope::Channel &channel) const;
    void drawTimeAxis(QPainter &painter, const QRect &area, const QRect &traces,
                      const PreviewEnvelope &envelope) const;
    void drawHeader(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const;
    int drawLegend(QPainter &painter, const QRect &line, const PreviewEnvelope &envelope) const;
    void drawSweepMarks(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope,
                        int firstLabelX) const;
    void drawCursors(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope,
                     const PlotView &view) const;
    static ValueRange extent(const PreviewEnvelope &envelope, int channel);
    void drawNothingShown(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const;

    QFont font;
    int lineHeight;
    int leftMargin;
};

#endif
