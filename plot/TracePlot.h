#ifndef TRACEPLOT_H
#define TRACEPLOT_H

#include "conversion/PreviewEnvelope.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// Draws a preview's envelope as stacked strips, one per channel, each with
// its name, unit and a y axis in its unit, over a time axis in seconds;
// sweeps in sequence are marked where each begins, and a damaged sweep is a
// gap under its name. The preview window and the tool's pictures share it,
// so that both show the same thing.
class TracePlot
{
public:
    explicit TracePlot(const QFont &font);

    // The part of area where traces are drawn: its width is the columns to
    // ask a preview for.
    QRect traceArea(const QRect &area) const;
    // Draws envelope into area; an empty envelope leaves its strips blank.
    void draw(QPainter &painter, const QRect &area, const PreviewEnvelope &envelope) const;

private:
    struct Range
    {
        double low = 0;
        double high = 1;
    };

    void drawStrip(QPainter &painter, const QRect &strip, const PreviewEnvelope &envelope, int channel) const;
    void drawTrace(QPainter &painter, const QRect &strip, const PreviewEnvelope::Column &column,
                   const Range &range) const;
    void drawValueAxis(QPainter &painter, const QRect &strip, const Range &range) const;
    void drawTimeAxis(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const;
    void drawLegend(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const;
    void drawSweepMarks(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const;
    static Range valueRange(const PreviewEnvelope &envelope, int channel);

    QFont font;
    int lineHeight;
    int leftMargin;
};

#endif
