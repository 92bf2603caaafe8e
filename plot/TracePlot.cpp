/*
 * Paints a preview as strips stacked over a shared time axis, one strip for each channel not
 * hidden. traceArea() sets the margins from the font; strips() divides what is left and settles
 * each strip's value range; draw() then paints strips, sweep marks, cursors, header and time axis
 * from these rectangles. Traces, ticks and the cut-off warning of a strip use the range stored in
 * it, so they agree with each other. The static xOf(), scanAt() and valueAt() translate between
 * pixels and data for the same geometry. Nothing is kept between calls but the font and the two
 * measures taken from it.
 */
#include "plot/TracePlot.h"

#include "plot/AxisTicks.h"
#include "plot/SweepColors.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

const int rightMargin = 12;
const int tickLength = 4;
const int stripGap = 8;
const int digitalGap = 3;
// Pixels between neighbouring labels; separators closer than this are one.
const int labelGap = 12;
const int separatorGap = 6;
const int colourBarWidth = 120;
const QColor background(255, 255, 255);
const QColor axisColor(60, 60, 60);
const QColor gridColor(225, 225, 225);
const QColor warningColor(200, 30, 30);
const QColor separatorColor(150, 150, 150);
// One colour for each cursor; drawCursors() stops at two, so its index stays within this array.
const QColor cursorColors[] = {QColor(200, 0, 0), QColor(0, 130, 0)};

// The range's low lands on the strip's bottom row and its high on the top row. The range must be
// valid, or the division is by zero. The bound comes before the rounding, so that a value far
// outside the range cannot overflow the int; the result may still lie outside the strip.
int yOf(double value, const QRect &strip, const ValueRange &range)
{
    const double fraction = (value - range.low) / range.span();
    const double y = strip.bottom() - fraction * (strip.height() - 1);
    return int(std::lround(qBound(-1e6, y, 1e6)));
}

// What the picture cannot show, said above it.
QString notesOf(const PreviewEnvelope &envelope)
{
    // One uncalibrated analog channel is enough for the note, which is given once however many
    // there are.
    QStringList notes;
    for (const PreviewEnvelope::Channel &channel : envelope.channels) {
        if (!channel.digital && !channel.calibrated) {
            notes.append(QStringLiteral("Not calibrated: no scaling coefficients in the file"));
            break;
        }
    }
    if (envelope.hiddenLines > 0)
        notes.append(QStringLiteral("%1 digital line(s) hidden").arg(envelope.hiddenLines));
    return notes.join(QStringLiteral("; "));
}

// The result holds indices into envelope.sweeps, in order. A sweep's place in this list, not its
// index, picks its colour, so unreadable sweeps use up none of the colour map.
QVector<int> readableSweeps(const PreviewEnvelope &envelope)
{
    QVector<int> readable;
    for (int s = 0; s < envelope.sweeps.size(); ++s) {
        if (envelope.sweeps.at(s).readable)
            readable.append(s);
    }
    return readable;
}

} // namespace

TracePlot::TracePlot(const QFont &font) : font(font)
{
    const QFontMetrics metrics(font);
    lineHeight = metrics.height();
    // Room for a long value label, its tick and some space. It is fixed by the font and not by the
    // labels drawn, so the traces do not shift sideways when a range changes.
    leftMargin = metrics.horizontalAdvance(QStringLiteral("-00000.000")) + tickLength + 6;
}

// The result depends on the area and the font's measures alone, not on the envelope. That lets
// stelvarPlotTraceWidth() tell the number of columns to ask for before there is an envelope, and
// draw() arrive at the same width later.
QRect TracePlot::traceArea(const QRect &area) const
{
    // A line for notes and the legend, one for the first strip's name, two
    // under the traces for the time axis.
    return area.adjusted(leftMargin, 2 * lineHeight, -rightMargin, -2 * lineHeight - tickLength);
}

// Works in two passes: the first counts the channels shown, because the height of an analog strip
// depends on how many there are; the second places them from the top down in channel order.
QVector<TracePlot::Strip> TracePlot::strips(const QRect &area, const PreviewEnvelope &envelope,
                                           const PlotView &view) const
{
    QVector<Strip> shown;
    const QRect traces = traceArea(area);
    int analog = 0;
    int digital = 0;
    for (int c = 0; c < envelope.channels.size(); ++c) {
        if (!view.isHidden(c))
            ++(envelope.channels.at(c).digital ? digital : analog);
    }
    // Digital strips have a fixed height and analog ones share the rest equally. With 300 pixels,
    // a line height of 15, two analog channels and then a digital one, room is 300 - 20 - 23 =
    // 257, and each analog strip gets 128.
    const int digitalHeight = lineHeight + 2;
    // Each analog strip after the first has a line of its own for its name.
    const int room = traces.height() - digital * (digitalHeight + digitalGap) - qMax(0, analog - 1) * (stripGap + lineHeight);
    const int analogHeight = analog > 0 ? room / analog : 0;
    int top = traces.top();
    bool first = true;
    for (int c = 0; c < envelope.channels.size(); ++c) {
        if (view.isHidden(c))
            continue;
        const bool isDigital = envelope.channels.at(c).digital;
        if (!first)
            top += isDigital ? digitalGap : stripGap + lineHeight;
        const int height = isDigital ? digitalHeight : analogHeight;
        // A range set by the user goes before the fitted one. Digital strips ignore both: their
        // fixed range keeps the levels 0 and 1 clear of the strip's edges.
        const ValueRange range = isDigital ? ValueRange{-0.2, 1.2}
                                 : view.rangeOf(c).isValid() ? view.rangeOf(c) : fitRange(envelope, c);
        // The channel's index is stored because hidden channels are skipped, so a strip's place in
        // the list need not be its channel's number.
        shown.append({c, QRect(traces.left(), top, traces.width(), height), range});
        top += height;
        first = false;
    }
    return shown;
}

void TracePlot::draw(QPainter &painter, const QRect &area, const PreviewEnvelope &envelope,
                     const PlotView &view) const
{
    painter.save();
    painter.setFont(font);
    painter.fillRect(area, background);
    const QRect traces = traceArea(area);
    if (!envelope.channels.isEmpty() && traces.width() > 0 && traces.height() > 0) {
        // The strips come first, so that separators and cursors lie over the traces and are not
        // hidden by them.
        const QVector<Strip> shown = strips(area, envelope, view);
        painter.save();
        painter.setClipRect(area);
        for (const Strip &strip : shown)
            drawStrip(painter, strip, envelope);
        painter.restore();
        // Sweep names share the line above the traces with the first strip's name. They may begin
        // only where that name ends, so its width is measured here with the same label that
        // drawStrip() writes.
        int labelX = traces.left();
        if (!shown.isEmpty()) {
            const Strip &top = shown.first();
            const QString label = channelLabel(envelope.channels.at(top.channel), top.range);
            labelX += 4 + QFontMetrics(font).horizontalAdvance(label) + labelGap;
        }
        drawSweepMarks(painter, traces, envelope, labelX);
        drawNothingShown(painter, traces, envelope);
        drawCursors(painter, traces, envelope, view);
        drawHeader(painter, traces, envelope);
        drawTimeAxis(painter, area, traces, envelope);
    }
    painter.restore();
}

// The prefix comes from the larger end of the range, by the same rule as in drawValueAxis(), so
// the unit named here is the one its tick labels are in. For -0.08 to 0.02 V both use 0.08 and
// show mV.
QString TracePlot::channelLabel(const PreviewEnvelope::Channel &channel, const ValueRange &range)
{
    const double magnitude = qMax(std::fabs(range.low), std::fabs(range.high));
    const QString unit = AxisTicks::unitFor(channel.unit, magnitude).text;
    return unit.isEmpty() ? channel.name : channel.name + " (" + unit + ")";
}

void TracePlot::drawStrip(QPainter &painter, const Strip &strip, const PreviewEnvelope &envelope) const
{
    // With many channels in a low picture the height worked out in strips() can fall to zero or
    // below; such a strip is left out, name and all.
    if (strip.rect.height() < 2)
        return;
    const PreviewEnvelope::Channel &channel = envelope.channels.at(strip.channel);
    drawValueAxis(painter, strip, channel);
    if (strip.range.isValid()) {
        painter.save();
        painter.setClipRect(strip.rect);
        const QVector<int> readable = readableSweeps(envelope);
        for (int t = 0; t < envelope.traces.size(); ++t) {
            // In an overlay, trace t belongs to sweep t, and one that could not be read is
            // skipped. With sweeps 0, 1 and 3 readable, trace 3 has place 2 of 3 and takes the
            // last colour of the map. Sweeps in sequence are drawn in the single colour.
            const int place = envelope.overlay ? readable.indexOf(t) : 0;
            if (envelope.overlay && place < 0)
                continue;
            painter.setPen(envelope.overlay ? SweepColors::at(place, readable.size()) : SweepColors::single());
            drawTrace(painter, strip.rect, envelope.traces.at(t).value(strip.channel), strip.range);
        }
        // The clip has to end here: the names drawn next lie outside the strip's rectangle, above
        // it or in the left margin.
        painter.restore();
    }
    painter.setPen(axisColor);
    if (channel.digital) {
        // A thin strip has its name where an analog one has its values.
        const QFontMetrics metrics(font);
        const QRect margin(0, strip.rect.top(), strip.rect.left() - tickLength - 4, strip.rect.height());
        painter.drawText(margin, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(channel.name, Qt::ElideRight, margin.width()));
        return;
    }
    const QRect labelLine(strip.rect.left() + 4, strip.rect.top() - lineHeight, strip.rect.width() - 8, lineHeight);
    painter.drawText(labelLine, Qt::AlignLeft | Qt::AlignBottom, channelLabel(channel, strip.range));
    // A kept range may cut a trace short: said, not hidden.
    const ValueRange values = extent(envelope, strip.channel);
    // The test of low against high leaves out a channel without values, whose extent is infinite
    // the wrong way round and would otherwise count as beyond the range.
    if (strip.range.isValid() && values.low <= values.high && (values.low < strip.range.low || values.high > strip.range.high)) {
        painter.setPen(warningColor);
        painter.drawText(labelLine, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("values beyond this range"));
    }
}

// Each column is a vertical line from its least to its greatest value,
// stretched to meet the column before, so that steep edges stay whole.
void TracePlot::drawTrace(QPainter &painter, const QRect &strip, const PreviewEnvelope::Column &column,
                          const ValueRange &range) const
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
        // A column without finite values leaves a gap: previous is cleared, so the next column is
        // not stretched back across it.
        if (!std::isfinite(least) || !std::isfinite(greatest)) {
            previous = false;
            continue;
        }
        int top = yOf(greatest, strip, range);
        int bottom = yOf(least, strip, range);
        // The ends are kept as they were before stretching. If the stretched ones were handed on,
        // each column would also reach for what its neighbour had been stretched to, and an edge
        // would smear over the columns after it.
        const int lowEnd = bottom;
        const int highEnd = top;
        // Pixel rows grow downwards, so least values have the larger y. If the column before
        // covered rows 40 to 50 and this one covers 70 to 80, top becomes 50 and the line runs
        // from 50 to 80, touching it. Columns that already overlap are not changed.
        if (previous) {
            top = qMin(top, previousLow);
            bottom = qMax(bottom, previousHigh);
        }
        // The envelope may have another number of columns than the strip has pixels: column 100 of
        // 400 lands 200 pixels into a strip of 800. The product is formed in 64 bits, so it cannot
        // overflow.
        const int x = strip.left() + int(qint64(c) * strip.width() / width);
        // Beyond the strip's range a trace runs along its edge.
        painter.drawLine(x, qBound(strip.top(), top, strip.bottom()), x, qBound(strip.top(), bottom, strip.bottom()));
        previous = true;
        previousLow = lowEnd;
        previousHigh = highEnd;
    }
}

// The axis line is drawn for each strip, but ticks and grid only for analog ones with a range.
// drawStrip() calls this before the traces, so the grid lies under them.
void TracePlot::drawValueAxis(QPainter &painter, const Strip &strip, const PreviewEnvelope::Channel &channel) const
{
    const QRect &rect = strip.rect;
    painter.setPen(axisColor);
    painter.drawLine(rect.left() - 1, rect.top(), rect.left() - 1, rect.bottom());
    // No values, no made-up scale.
    if (channel.digital || !strip.range.isValid())
        return;
    const double magnitude = qMax(std::fabs(strip.range.low), std::fabs(strip.range.high));
    const AxisTicks::Unit unit = AxisTicks::unitFor(channel.unit, magnitude);
    const int height = lineHeight;
    // Labels here are stacked, so each takes up one line height whatever its text says; the time
    // axis, whose labels stand side by side, measures their widths instead.
    const auto ticks = AxisTicks::make(strip.range.low, strip.range.high, unit.factor, rect.height(),
                                       [height](const QString &) { return height; }, 2);
    for (const AxisTicks::Tick &tick : ticks) {
        // Tick values come back in the channel's own unit, as the strip's range is, and need no
        // factor here.
        const int y = yOf(tick.value, rect, strip.range);
        painter.setPen(gridColor);
        painter.drawLine(rect.left(), y, rect.right(), y);
        painter.setPen(axisColor);
        painter.drawLine(rect.left() - 1 - tickLength, y, rect.left() - 1, y);
        // Kept inside the strip's height, so that neighbouring strips' labels never meet.
        const int top = qBound(rect.top() - lineHeight / 2, y - lineHeight / 2, rect.bottom() - lineHeight / 2);
        painter.drawText(QRect(0, top, rect.left() - tickLength - 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         tick.label);
    }
}

void TracePlot::drawTimeAxis(QPainter &painter, const QRect &area, const QRect &traces,
                             const PreviewEnvelope &envelope) const
{
    painter.setPen(axisColor);
    painter.drawLine(traces.left(), traces.bottom() + 1, traces.right(), traces.bottom() + 1);
    if (envelope.scans <= 0 || envelope.sampleRate <= 0)
        return;
    // The axis runs from the start of the first scan to the end of the last: 500 scans from scan
    // 1000 at 1000 per second span 1 to 1.5 s. With scans and rate above zero, end lies past
    // start, so the division below is by more than zero.
    const double start = envelope.firstScan / envelope.sampleRate;
    const double end = (envelope.firstScan + envelope.scans) / envelope.sampleRate;
    const AxisTicks::Unit unit = AxisTicks::unitFor(QStringLiteral("s"), qMax(std::fabs(start), std::fabs(end)), 0);
    const QFontMetrics metrics(font);
    const auto ticks = AxisTicks::make(start, end, unit.factor, traces.width(),
                                       [&metrics](const QString &text) { return metrics.horizontalAdvance(text); },
                                       labelGap);
    const int labelTop = traces.bottom() + tickLength + 2;
    for (const AxisTicks::Tick &tick : ticks) {
        const int x = traces.left() + int(std::lround((tick.value - start) / (end - start) * (traces.width() - 1)));
        painter.drawLine(x, traces.bottom() + 1, x, traces.bottom() + 1 + tickLength);
        // Centred under its tick, but never past the picture's edges.
        const int width = metrics.horizontalAdvance(tick.label);
        const int left = qBound(area.left() + 1, x - width / 2, area.right() - width - 1);
        painter.drawText(QRect(left, labelTop, width + 1, lineHeight), Qt::AlignCenter, tick.label);
    }
    const bool sequence = !envelope.overlay && envelope.sweeps.size() > 1;
    const QString title = sequence ? QStringLiteral("time (%1), sweeps end to end").arg(unit.text)
                                   : QStringLiteral("time (%1)").arg(unit.text);
    painter.drawText(QRect(traces.left(), labelTop + lineHeight, traces.width(), lineHeight), Qt::AlignCenter, title);
}

// The notes on the left, the overlay's legend on the right.
void TracePlot::drawHeader(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const
{
    const QRect line(traces.left(), traces.top() - 2 * lineHeight, traces.width(), lineHeight);
    // The legend goes first because the width it takes decides how much room the notes have; they
    // are shortened to fit rather than run into it.
    const int legendWidth = drawLegend(painter, line, envelope);
    const QString notes = notesOf(envelope);
    if (notes.isEmpty())
        return;
    const QFontMetrics metrics(font);
    const int room = qMax(0, line.width() - legendWidth - labelGap);
    painter.setPen(warningColor);
    painter.drawText(QRect(line.left(), line.top(), room, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(notes, Qt::ElideRight, room));
}

// Overlaid sweeps that were read, each name in its colour while they fit
// in half the line; otherwise a colour bar from the first to the last.
// Returns the width taken.
int TracePlot::drawLegend(QPainter &painter, const QRect &line, const PreviewEnvelope &envelope) const
{
    const QVector<int> readable = readableSweeps(envelope);
    // A single readable sweep needs no legend, since there is nothing to tell it from.
    if (!envelope.overlay || readable.size() < 2)
        return 0;
    const QFontMetrics metrics(font);
    int width = 0;
    for (int s : readable)
        width += metrics.horizontalAdvance(envelope.sweeps.at(s).name) + labelGap;
    // The sum has a gap after each name, and the last one is not needed. Three names of 30 pixels
    // add up to 126 and take 114, so they are written out on a line of 228 pixels or more.
    if (width - labelGap <= line.width() / 2) {
        int x = line.right() - (width - labelGap);
        for (int i = 0; i < readable.size(); ++i) {
            const QString &name = envelope.sweeps.at(readable.at(i)).name;
            painter.setPen(SweepColors::at(i, readable.size()));
            painter.drawText(QRect(x, line.top(), metrics.horizontalAdvance(name) + 1, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, name);
            x += metrics.horizontalAdvance(name) + labelGap;
        }
        return width - labelGap;
    }
    const QString first = envelope.sweeps.at(readable.first()).name;
    const QString last = envelope.sweeps.at(readable.last()).name;
    const QString count = QStringLiteral(" (%1 sweeps)").arg(readable.size());
    const int lastWidth = metrics.horizontalAdvance(last + count);
    // Laid out from the right edge leftwards: the last name with the count, then the bar, then the
    // first name. Each step moves x to the left edge of the next piece.
    int x = line.right() - lastWidth;
    painter.setPen(axisColor);
    painter.drawText(QRect(x, line.top(), lastWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, last + count);
    x -= colourBarWidth + 6;
    QLinearGradient gradient(x, 0, x + colourBarWidth, 0);
    // Stops at every eighth include the quarters, where the anchors of SweepColors lie, so the
    // gradient bends where the map does and shows the sweeps' own colours.
    for (int i = 0; i <= 8; ++i)
        gradient.setColorAt(i / 8.0, SweepColors::atFraction(i / 8.0));
    painter.fillRect(QRect(x, line.top() + 3, colourBarWidth, lineHeight - 6), gradient);
    const int firstWidth = metrics.horizontalAdvance(first);
    x -= firstWidth + 6;
    painter.drawText(QRect(x, line.top(), firstWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, first);
    // By now x is the left edge of the first name, so this is the width of all three pieces.
    return line.right() - x;
}

// Sweeps in sequence: a line where each begins, no closer than a few
// pixels to the one before, and the sweep's name above it where it does not
// meet the name before; a sweep that could not be read is named in red.
void TracePlot::drawSweepMarks(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope,
                               int firstLabelX) const
{
    if (envelope.overlay || envelope.scans <= 0 || envelope.sweeps.size() < 2)
        return;
    const QFontMetrics metrics(font);
    // One gap before the left edge, so that a separator close to that edge is not dropped for want
    // of an earlier line.
    int lastLine = traces.left() - separatorGap;
    int labelEnd = firstLabelX;
    // Positions are summed from the sweeps' lengths, starting at scan 0 of the whole sequence and
    // not at the first scan shown.
    qint64 start = 0;
    for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps) {
        const qint64 end = start + sweep.scans;
        const bool visible = start <= envelope.firstScan + envelope.scans && (end > envelope.firstScan || sweep.scans == 0);
        if (visible) {
            // A sweep that began before the picture has its name at the left edge, and no
            // separator, as its beginning is not in view.
            const int x = int(std::lround(xOf(traces, envelope, double(qMax(start, envelope.firstScan)))));
            // Distance is measured from the last line drawn, not from the last sweep: with sweeps
            // 2 pixels wide, every third one gets a line.
            if (start > envelope.firstScan && x - lastLine >= separatorGap) {
                painter.setPen(QPen(separatorColor, 1, Qt::DotLine));
                painter.drawLine(x, traces.top(), x, traces.bottom());
                lastLine = x;
            }
            const QString label = sweep.readable ? sweep.name : sweep.name + QStringLiteral(": could not be read");
            const int width = metrics.horizontalAdvance(label);
            // An unreadable sweep's name is never thinned away.
            if ((x + 2 >= labelEnd || !sweep.readable) && x + 2 + width <= traces.right() + rightMargin) {
                painter.setPen(sweep.readable ? axisColor : warningColor);
                painter.drawText(QRect(x + 2, traces.top() - lineHeight, width + 1, lineHeight),
                                 Qt::AlignLeft | Qt::AlignBottom, label);
                labelEnd = x + 2 + width + labelGap;
            }
        }
        // Done for sweeps out of view too, or the ones after them would be placed too early.
        start = end;
    }
}

// Cursors are numbered 1 and 2 by their order in the view, not from left to right, which matches
// "at 1" and "at 2" in CursorReadout::text().
void TracePlot::drawCursors(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope,
                            const PlotView &view) const
{
    for (int i = 0; i < view.cursors.size() && i < 2; ++i) {
        const double x = xOf(traces, envelope, view.cursors.at(i));
        // A cursor outside the part shown is left out, not drawn at the edge. The test is made on
        // the double, so a far-off position is never converted to int.
        if (x < traces.left() || x > traces.right())
            continue;
        const int at = int(std::lround(x));
        painter.setPen(QPen(cursorColors[i], 1));
        painter.drawLine(at, traces.top(), at, traces.bottom());
        painter.drawText(QRect(at + 2, traces.bottom() - lineHeight, lineHeight, lineHeight), Qt::AlignLeft,
                         QString::number(i + 1));
    }
}

// Nothing to show at all: the sweeps that could not be read say so.
void TracePlot::drawNothingShown(QPainter &painter, const QRect &traces, const PreviewEnvelope &envelope) const
{
    // In a sequence with scans to show, drawSweepMarks() has already dealt with the unreadable
    // sweeps, so this returns. For an overlay or a single sweep, one analog channel with values is
    // enough to say nothing. Without any scans the names are listed in every case.
    if (envelope.scans > 0 && (envelope.overlay || envelope.sweeps.size() < 2)) {
        bool any = false;
        // Digital channels do not count, because fitRange() gives them a valid range even when
        // they hold no values.
        for (int c = 0; c < envelope.channels.size() && !any; ++c)
            any = fitRange(envelope, c).isValid() && !envelope.channels.at(c).digital;
        if (any || envelope.channels.isEmpty())
            return;
    } else if (envelope.scans > 0) {
        return;
    }
    QStringList unreadable;
    for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps) {
        if (!sweep.readable)
            unreadable.append(sweep.name);
    }
    if (unreadable.isEmpty())
        return;
    painter.setPen(warningColor);
    painter.drawText(traces, Qt::AlignCenter | Qt::TextWordWrap,
                     unreadable.join(", ") + QStringLiteral(": could not be read"));
}

// Returns an empty range for an analog channel without values; drawStrip() and drawValueAxis()
// then draw neither traces nor a scale for it.
ValueRange TracePlot::fitRange(const PreviewEnvelope &envelope, int channel)
{
    if (envelope.channels.value(channel).digital)
        return {-0.2, 1.2};
    const ValueRange values = extent(envelope, channel);
    if (values.low > values.high)
        return {};
    const double span = values.span();
    // Values from 0 to 10 give -0.5 to 10.5. A flat trace has no span to take a share of: one at
    // 50 gives 45 to 55, and one at 0 gives -1 to 1, so the range is not empty.
    const double margin = span > 0 ? span * 0.05 : qMax(std::fabs(values.low) * 0.1, 1.0);
    return {values.low - margin, values.high + margin};
}

// Least above greatest when the channel shows no value.
ValueRange TracePlot::extent(const PreviewEnvelope &envelope, int channel)
{
    // Covers the channel in all traces together, so that overlaid sweeps share one scale.
    double low = qInf();
    double high = -qInf();
    for (const PreviewEnvelope::Trace &trace : envelope.traces) {
        const PreviewEnvelope::Column column = trace.value(channel);
        for (int c = 0; c < column.minima.size(); ++c) {
            // The same test as in drawTrace(): a column that is not drawn does not widen the range
            // either.
            if (std::isfinite(column.minima.at(c)) && std::isfinite(column.maxima.at(c))) {
                low = qMin(low, column.minima.at(c));
                high = qMax(high, column.maxima.at(c));
            }
        }
    }
    return {low, high};
}

// With left edge 100, width 500 and 1000 scans from 0, scan 250 lies at 225. The result is neither
// rounded nor held inside the traces; callers do that. Without scans it is the left edge, which
// avoids a division by zero.
double TracePlot::xOf(const QRect &traces, const PreviewEnvelope &envelope, double scan)
{
    if (envelope.scans <= 0)
        return traces.left();
    return traces.left() + (scan - envelope.firstScan) * traces.width() / envelope.scans;
}

// The reverse of xOf(): in the same example x 225 gives scan 250. A pixel outside the traces gives
// a scan outside the part shown.
double TracePlot::scanAt(const QRect &traces, const PreviewEnvelope &envelope, int x)
{
    return envelope.firstScan + double(x - traces.left()) * envelope.scans / qMax(1, traces.width());
}

// The reverse of yOf(), without its rounding: in a strip 101 pixels high with bottom 200 and range
// 0 to 10, y 150 gives 5. The qMax keeps a strip one pixel high from dividing by zero.
double TracePlot::valueAt(const Strip &strip, int y)
{
    const double fraction = double(strip.rect.bottom() - y) / qMax(1, strip.rect.height() - 1);
    return strip.range.low + fraction * strip.range.span();
}
