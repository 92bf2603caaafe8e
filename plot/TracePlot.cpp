#include "plot/TracePlot.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

const int rightMargin = 12;
const int tickLength = 4;
const int stripGap = 8;
const int mostTicks = 6;
const QColor background(255, 255, 255);
const QColor axisColor(60, 60, 60);
const QColor gridColor(225, 225, 225);
const QColor gapColor(200, 30, 30);
// Overlaid sweeps take these in turn.
const QColor traceColors[] = {QColor(20, 60, 160), QColor(200, 90, 20), QColor(30, 140, 60),
                              QColor(150, 40, 150), QColor(20, 140, 160), QColor(120, 100, 20)};

// 1, 2 or 5 times a power of ten, for at most about ticks ticks over span.
double tickStep(double span, int ticks)
{
    const double rough = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough)
            return factor * power;
    }
    return 10 * power;
}

QString tickText(double value, double step)
{
    // Digits enough to tell neighbouring ticks apart, and never "-0".
    if (std::fabs(value) < step / 2)
        value = 0;
    const int decimals = qBound(0, int(-std::floor(std::log10(step))), 9);
    return QString::number(value, 'f', decimals);
}

int yOf(double value, const QRect &strip, double low, double high)
{
    const double fraction = (value - low) / (high - low);
    return strip.bottom() - int(std::lround(fraction * (strip.height() - 1)));
}

} // namespace

TracePlot::TracePlot(const QFont &font) : font(font)
{
    const QFontMetrics metrics(font);
    lineHeight = metrics.height();
    leftMargin = metrics.horizontalAdvance(QStringLiteral("-0000.000")) + tickLength + 6;
}

QRect TracePlot::traceArea(const QRect &area) const
{
    // A line for the first strip's name, two under the traces for the time axis.
    return area.adjusted(leftMargin, lineHeight, -rightMargin, -2 * lineHeight - tickLength);
}

void TracePlot::draw(QPainter &painter, const QRect &area, const PreviewEnvelope &envelope) const
{
    painter.save();
    painter.setFont(font);
    painter.fillRect(area, background);
    const QRect traces = traceArea(area);
    const int channels = envelope.channels.size();
    if (channels > 0 && traces.width() > 0 && traces.height() > 0) {
        // Each strip after the first has a line of its own for its name.
        const int gap = stripGap + lineHeight;
        const int stripHeight = (traces.height() - (channels - 1) * gap) / channels;
        for (int c = 0; c < channels; ++c) {
            const QRect strip(traces.left(), traces.top() + c * (stripHeight + gap), traces.width(), stripHeight);
            drawStrip(painter, strip, envelope, c);
        }
        drawSweepMarks(painter, traces, envelope);
        drawLegend(painter, traces, envelope);
        drawTimeAxis(painter, traces, envelope);
    }
    painter.restore();
}

void TracePlot::drawStrip(QPainter &painter, const QRect &strip, const PreviewEnvelope &envelope, int channel) const
{
    if (strip.height() < 2)
        return;
    const PreviewEnvelope::Channel &info = envelope.channels.at(channel);
    const Range range = valueRange(envelope, channel);
    drawValueAxis(painter, strip, range);
    for (int t = 0; t < envelope.traces.size(); ++t) {
        const int colors = int(sizeof traceColors / sizeof *traceColors);
        painter.setPen(traceColors[t % colors]);
        drawTrace(painter, strip, envelope.traces.at(t).value(channel), range);
    }
    const QString label = info.unit.isEmpty() ? info.name : info.name + " (" + info.unit + ")";
    painter.setPen(axisColor);
    painter.drawText(QRect(strip.left() + 4, strip.top() - lineHeight, strip.width() - 8, lineHeight),
                     Qt::AlignLeft | Qt::AlignBottom, label);
}

// Each column is a vertical line from its least to its greatest value,
// stretched to meet the column before, so that steep edges stay whole.
void TracePlot::drawTrace(QPainter &painter, const QRect &strip, const PreviewEnvelope::Column &column,
                          const Range &range) const
{
    const int width = column.minima.size();
    if (width == 0)
        return;
    bool previous = false;
    int previousLow = 0;
    int previousHigh = 0;
    for (int c = 0; c < width; ++c) {
        const double least = column.minima.at(c);
        const double greatest = column.maxima.at(c);
        if (!std::isfinite(least) || !std::isfinite(greatest)) {
            previous = false;
            continue;
        }
        int top = yOf(greatest, strip, range.low, range.high);
        int bottom = yOf(least, strip, range.low, range.high);
        const int lowEnd = bottom;
        const int highEnd = top;
        if (previous) {
            top = qMin(top, previousLow);
            bottom = qMax(bottom, previousHigh);
        }
        const int x = strip.left() + int(qint64(c) * strip.width() / width);
        painter.drawLine(x, qBound(strip.top(), top, strip.bottom()), x, qBound(strip.top(), bottom, strip.bottom()));
        previous = true;
        previousLow = lowEnd;
        previousHigh = highEnd;
    }
}

void TracePlot::drawValueAxis(QPainter &painter, const QRect &strip, const Range &range) const
{
    painter.setPen(axisColor);
    painter.drawLine(strip.left() - 1, strip.top(), strip.left() - 1, strip.bottom());
    // A low strip gets fewer labels, never overlapping.
    const int ticks = qBound(1, strip.height() / (2 * lineHeight), mostTicks);
    const double step = tickStep(range.high - range.low, ticks);
    for (double tick = std::ceil(range.low / step) * step; tick <= range.high; tick += step) {
        const int y = yOf(tick, strip, range.low, range.high);
        painter.setPen(gridColor);
        painter.drawLine(strip.left(), y, strip.right(), y);
        painter.setPen(axisColor);
        painter.drawLine(strip.left() - 1 - tickLength, y, strip.left() - 1, y);
        painter.drawText(QRect(0, y - lineHeight / 2, strip.left() - tickLength - 4, lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, tickText(tick, step));
    }
}

void TracePlot::drawTimeAxis(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const
{
    painter.setPen(axisColor);
    painter.drawLine(traces.left(), traces.bottom() + 1, traces.right(), traces.bottom() + 1);
    if (envelope.scans <= 0 || envelope.sampleRate <= 0)
        return;
    const double start = envelope.firstScan / envelope.sampleRate;
    const double span = envelope.scans / envelope.sampleRate;
    const double step = tickStep(span, qBound(1, traces.width() / (8 * lineHeight), 10));
    for (double tick = std::ceil(start / step) * step; tick <= start + span + step / 1000; tick += step) {
        const int x = traces.left() + int(std::lround((tick - start) / span * (traces.width() - 1)));
        painter.drawLine(x, traces.bottom() + 1, x, traces.bottom() + 1 + tickLength);
        painter.drawText(QRect(x - 50, traces.bottom() + tickLength + 2, 100, lineHeight), Qt::AlignCenter,
                         tickText(tick, step));
    }
    painter.drawText(QRect(traces.left(), traces.bottom() + tickLength + 2 + lineHeight, traces.width(), lineHeight),
                     Qt::AlignCenter, QStringLiteral("time (s)"));
}

// Sweeps in sequence: a line where each begins, and the name of one that
// could not be read over its gap.
void TracePlot::drawSweepMarks(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const
{
    // Nothing to show at all: the sweeps that could not be read say so.
    if (envelope.scans <= 0) {
        QStringList unreadable;
        for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps) {
            if (!sweep.readable)
                unreadable.append(sweep.name);
        }
        painter.setPen(gapColor);
        if (!unreadable.isEmpty())
            painter.drawText(traces, Qt::AlignCenter | Qt::TextWordWrap,
                             unreadable.join(", ") + QStringLiteral(": could not be read"));
        return;
    }
    qint64 start = 0;
    for (int s = 0; s < envelope.sweeps.size(); ++s) {
        const PreviewEnvelope::Sweep &sweep = envelope.sweeps.at(s);
        const qint64 end = envelope.overlay ? sweep.scans : start + sweep.scans;
        const qint64 from = qMax(envelope.overlay ? 0 : start, envelope.firstScan);
        const int left = traces.left() + int((from - envelope.firstScan) * traces.width() / envelope.scans);
        const bool visible = from <= envelope.firstScan + envelope.scans && (end > envelope.firstScan || sweep.scans == 0);
        if (visible && !envelope.overlay && s > 0 && from == start) {
            painter.setPen(QPen(axisColor, 1, Qt::DashLine));
            painter.drawLine(left, traces.top(), left, traces.bottom());
        }
        if (visible && !sweep.readable) {
            painter.setPen(gapColor);
            painter.drawText(QRect(left + 3, traces.top(), traces.right() - left, lineHeight),
                             Qt::AlignLeft | Qt::AlignTop, sweep.name + QStringLiteral(": could not be read"));
        }
        if (!envelope.overlay)
            start = end;
    }
}

// Overlaid sweeps: which colour is which, right of the first strip's name,
// as far as there is room.
void TracePlot::drawLegend(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const
{
    if (!envelope.overlay || envelope.sweeps.size() < 2)
        return;
    const QFontMetrics metrics(font);
    const int colors = int(sizeof traceColors / sizeof *traceColors);
    const int room = traces.width() * 2 / 3;
    int shown = 0;
    int width = 0;
    while (shown < qMin(envelope.sweeps.size(), colors)) {
        const int next = metrics.horizontalAdvance(envelope.sweeps.at(shown).name) + 12;
        if (width + next > room)
            break;
        width += next;
        ++shown;
    }
    int x = traces.right() - width;
    for (int s = 0; s < shown; ++s) {
        const QString name = envelope.sweeps.at(s).name;
        painter.setPen(traceColors[s]);
        painter.drawText(QRect(x, traces.top() - lineHeight, traces.right() - x, lineHeight),
                         Qt::AlignLeft | Qt::AlignBottom, name);
        x += metrics.horizontalAdvance(name) + 12;
    }
    if (envelope.sweeps.size() > colors) {
        painter.setPen(axisColor);
        painter.drawText(QRect(traces.left(), traces.bottom() - lineHeight, traces.width() - 4, lineHeight),
                         Qt::AlignRight | Qt::AlignBottom,
                         QString("colours repeat every %1 sweeps").arg(colors));
    }
}

// The channel's least and greatest value over every trace; a flat channel
// gets a band around its value, a digital line 0 to 1.
TracePlot::Range TracePlot::valueRange(const PreviewEnvelope &envelope, int channel)
{
    if (envelope.channels.at(channel).digital)
        return {-0.1, 1.1};
    Range range{qInf(), -qInf()};
    for (const PreviewEnvelope::Trace &trace : envelope.traces) {
        const PreviewEnvelope::Column column = trace.value(channel);
        for (int c = 0; c < column.minima.size(); ++c) {
            if (std::isfinite(column.minima.at(c)) && std::isfinite(column.maxima.at(c))) {
                range.low = qMin(range.low, column.minima.at(c));
                range.high = qMax(range.high, column.maxima.at(c));
            }
        }
    }
    if (range.low > range.high)
        return {0, 1};
    const double span = range.high - range.low;
    const double margin = span > 0 ? span * 0.05 : qMax(std::fabs(range.low) * 0.1, 1.0);
    return {range.low - margin, range.high + margin};
}
