/*
 * Draws the current envelope and turns mouse, wheel and key input into changes of view. Changes of
 * time go through request, which notes the wanted range and emits rangeRequested; the picture
 * follows when setEnvelope brings the answer. Changes of value range, hidden channels and cursors
 * go straight into view and need just a repaint. So two time ranges exist side by side: the wanted
 * one, on which zooming and panning build, and the one in shown, by which cursors and the
 * pointer's text are placed. The lists of ranges, hidden flags and setByHand share the channel
 * index, and setEnvelope sizes them together.
 */
#include "ui/TraceView.h"

#include "plot/AxisTicks.h"
#include "ui/SweepStart.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {
// The ratio for one wheel notch or key press; one step in and one out cancel, unless a limit cut
// either short.
const double zoomStep = 1.5;
// Never closer than this many scans across the view.
const double fewestScans = 4;
// A cursor is taken this close to its line.
const int cursorReach = 4;
const QColor rubberBand(30, 90, 200, 50);
// Sweeps the legend's tip names, at most.
const int tipSweeps = 30;

// Settings are kept by channel index, so they carry over only when names and units agree in the
// same order.
bool sameChannels(const PreviewEnvelope &a, const PreviewEnvelope &b)
{
    if (a.channels.size() != b.channels.size())
        return false;
    for (int c = 0; c < a.channels.size(); ++c) {
        if (a.channels.at(c).name != b.channels.at(c).name || a.channels.at(c).unit != b.channels.at(c).unit)
            return false;
    }
    return true;
}

QString valueText(double value, const QString &unit, double span)
{
    // The larger of value and span picks the prefix, so a value near zero is not given a far
    // smaller unit than its range suggests.
    const AxisTicks::Unit prefixed = AxisTicks::unitFor(unit, qMax(std::fabs(value), span));
    const double shownSpan = span * prefixed.factor;
    // The decimals follow the span, not the value: at a factor of 1, a span of 20 gives 2 decimals
    // and a span of 0.05 gives 5. A span of zero gets 3, as it has no logarithm.
    const int decimals = shownSpan > 0 ? qBound(0, 3 - int(std::floor(std::log10(shownSpan))), 9) : 3;
    return QString::number(value * prefixed.factor, 'f', decimals) + (prefixed.text.isEmpty() ? "" : " " + prefixed.text);
}

} // namespace

TraceView::TraceView(QWidget *parent) : QWidget(parent), plot(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    // Qt no longer clears the background, so painting must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a pressed button are needed for the pointer's text and the cursor's shape.
    setMouseTracking(true);
}

void TraceView::setEnvelope(const PreviewEnvelope &envelope)
{
    if (!sameChannels(shown, envelope) && !envelope.channels.isEmpty()) {
        // With other channels the old entries would land on the wrong traces. Cursors are scans,
        // not channel entries, and stay.
        view.ranges.clear();
        view.hidden.clear();
        setByHand.clear();
    }
    shown = envelope;
    message.clear();
    view.ranges.resize(envelope.channels.size());
    view.hidden.resize(envelope.channels.size());
    setByHand.resize(envelope.channels.size());
    // Locked, a channel keeps the first range it was shown in.
    for (int c = 0; c < envelope.channels.size(); ++c) {
        if (valuesLocked && !view.ranges.at(c).isValid())
            view.ranges[c] = TracePlot::fitRange(envelope, c);
        else if (!valuesLocked && !setByHand.at(c))
            view.ranges[c] = ValueRange();
    }
    // Later zooms and pans start from the range that really came.
    wantedFirst = double(envelope.firstScan);
    wantedScans = double(envelope.scans);
    update();
    // The cursors stay where they are, but the readout measures the envelope, which has changed.
    emit cursorsMoved();
}

void TraceView::setMessage(const QString &text)
{
    // The text is painted over the picture, which stays; the next envelope removes it.
    message = text;
    update();
}

void TraceView::reset()
{
    shown = PreviewEnvelope();
    // The lock is not part of the view and outlives a reset.
    view = PlotView();
    setByHand.clear();
    wantedFirst = 0;
    wantedScans = 0;
    update();
}

int TraceView::traceWidth() const
{
    return qMax(1, plot.traceArea(rect()).width());
}

QRect TraceView::traces() const
{
    return plot.traceArea(rect());
}

qint64 TraceView::wantedFirstScan() const
{
    return qint64(std::llround(wantedFirst));
}

qint64 TraceView::wantedScanCount() const
{
    // Rounded before the comparison: 999.6 scans of an axis of 1000 count as the whole axis and
    // give 0.
    const qint64 count = qint64(std::llround(wantedScans));
    return count >= shown.axisScans ? 0 : count;
}

void TraceView::render(QPainter &painter, const QSize &size) const
{
    // The message and the rubber band are left out; only paintEvent adds them.
    plot.draw(painter, QRect(QPoint(0, 0), size), shown, view);
}

void TraceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    plot.draw(painter, rect(), shown, view);
    if (!message.isEmpty()) {
        painter.setPen(QColor(200, 30, 30));
        painter.drawText(traces().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, message);
    }
    if (drag == Drag::Rectangle)
        painter.fillRect(QRect(dragStart, dragNow).normalized(), rubberBand);
}

void TraceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Sent for a change of height too, so a receiver may find traceWidth unchanged.
    emit widthChanged();
}

double TraceView::scanAt(int x) const
{
    // Uses the wanted range, not the shown one, so quick zooms build on each other before a
    // picture comes. With 500 scans wanted from 1000, a quarter of the way across is scan 1125;
    // positions outside the traces count as their edge.
    const QRect area = traces();
    const double fraction = qBound(0.0, double(x - area.left()) / qMax(1, area.width()), 1.0);
    return wantedFirst + fraction * wantedScans;
}

int TraceView::stripAt(const QPoint &point, bool axis) const
{
    // The result indexes this list of strips, not the channels; the strip's channel field gives
    // the channel.
    const QVector<TracePlot::Strip> strips = plot.strips(rect(), shown, view);
    for (int s = 0; s < strips.size(); ++s) {
        const QRect &strip = strips.at(s).rect;
        const bool onAxis = axis && point.x() < strip.left();
        if (point.y() >= strip.top() && point.y() <= strip.bottom() && (onAxis || strip.contains(point)))
            return s;
    }
    return -1;
}

int TraceView::cursorAt(int x) const
{
    for (int i = 0; i < view.cursors.size(); ++i) {
        // Where two cursors are both in reach, the first one is taken.
        if (std::fabs(TracePlot::xOf(traces(), shown, view.cursors.at(i)) - x) <= cursorReach)
            return i;
    }
    return -1;
}

void TraceView::zoom(double factor, double anchorScan)
{
    if (wantedScans <= 0)
        return;
    const double scans = qBound(fewestScans, wantedScans * factor, double(shown.axisScans));
    // The anchor keeps its place across the view: with 600 scans from 1000 and the anchor at 1150,
    // a quarter across, zooming in to 400 scans starts at 1050.
    const double fraction = (anchorScan - wantedFirst) / wantedScans;
    request(anchorScan - fraction * scans, scans);
}

void TraceView::pan(double scans)
{
    request(wantedFirst + scans, wantedScans);
}

void TraceView::zoomIn()
{
    zoom(1 / zoomStep, wantedFirst + wantedScans / 2);
}

void TraceView::zoomOut()
{
    zoom(zoomStep, wantedFirst + wantedScans / 2);
}

void TraceView::panLeft()
{
    pan(-wantedScans / 4);
}

void TraceView::panRight()
{
    pan(wantedScans / 4);
}

void TraceView::showAll()
{
    request(0, double(shown.axisScans));
}

void TraceView::showScans(qint64 first, qint64 scans)
{
    request(double(first), double(scans));
}

// Kept inside the axis; the whole axis is asked for as such.
void TraceView::request(double firstScan, double scans)
{
    const double axis = double(shown.axisScans);
    if (axis <= 0)
        return;
    // On an axis shorter than fewestScans the lower limit drops to the axis itself, so the limits
    // cannot cross.
    scans = qBound(qMin(fewestScans, axis), scans, axis);
    // A range past the end slides back at full length: 400 scans from 900 on an axis of 1000 start
    // at 600.
    firstScan = qBound(0.0, firstScan, axis - scans);
    const qint64 first = qint64(std::llround(firstScan));
    const qint64 count = qint64(std::llround(scans));
    // Mouse moves ask again and again; a range that rounds to the same scans must not start
    // another preview.
    if (first == qint64(std::llround(wantedFirst)) && count == qint64(std::llround(wantedScans)))
        return;
    wantedFirst = firstScan;
    wantedScans = scans;
    emit rangeRequested(first, count >= shown.axisScans ? 0 : count);
}

void TraceView::setRange(int channel, const ValueRange &range)
{
    // Repeated zooming out could overflow the span to infinity, which is refused here.
    if (channel < 0 || channel >= view.ranges.size() || !range.isValid() || !std::isfinite(range.span()))
        return;
    view.ranges[channel] = range;
    setByHand[channel] = true;
    update();
    emit cursorsMoved();
}

void TraceView::zoomValues(int strip, double factor, double anchor)
{
    const QVector<TracePlot::Strip> strips = plot.strips(rect(), shown, view);
    if (strip < 0 || strip >= strips.size() || !strips.at(strip).range.isValid())
        return;
    // Taken from the strip as drawn, so a channel without a range of its own can be zoomed too.
    // Zooming out by 1.5 around 4 turns 0 to 20 into -2 to 28.
    const ValueRange range = strips.at(strip).range;
    setRange(strips.at(strip).channel, {anchor - (anchor - range.low) * factor, anchor + (range.high - anchor) * factor});
}

void TraceView::fitAll()
{
    for (int c = 0; c < view.ranges.size(); ++c)
        fitChannel(c);
}

// Locked, the fit is kept; unlocked, the channel follows each picture again.
void TraceView::fitChannel(int channel)
{
    if (channel < 0 || channel >= view.ranges.size())
        return;
    // Cleared even when locked, so that a later unlocking lets the channel follow its pictures
    // again.
    setByHand[channel] = false;
    view.ranges[channel] = valuesLocked ? TracePlot::fitRange(shown, channel) : ValueRange();
    update();
    emit cursorsMoved();
}

void TraceView::setValuesLocked(bool locked)
{
    valuesLocked = locked;
    for (int c = 0; c < view.ranges.size(); ++c) {
        // Locking fits only channels without a range; unlocking drops only ranges that were not
        // set by hand.
        if (locked && !view.ranges.at(c).isValid())
            view.ranges[c] = TracePlot::fitRange(shown, c);
        else if (!locked && !setByHand.at(c))
            view.ranges[c] = ValueRange();
    }
    update();
}

void TraceView::setCursorsShown(bool visible)
{
    // There are either two cursors or none. Showing them again puts them back at one and two
    // thirds of the wanted range.
    view.cursors.clear();
    if (visible)
        view.cursors = {wantedFirst + wantedScans / 3, wantedFirst + 2 * wantedScans / 3};
    update();
    emit cursorsMoved();
}

void TraceView::setChannelHidden(int channel, bool hidden)
{
    if (channel < 0 || channel >= view.hidden.size())
        return;
    view.hidden[channel] = hidden;
    update();
}

CursorReadout TraceView::readout() const
{
    if (view.cursors.size() < 2)
        return CursorReadout();
    return CursorReadout::measure(shown, view.cursors.at(0), view.cursors.at(1));
}

void TraceView::zoomToRectangle(const QRect &area)
{
    // Only the strip under the rectangle's centre is zoomed in value, even when the rectangle
    // spans several.
    const int strip = stripAt(area.center());
    // So small in both directions is a click. Otherwise each direction counts alone: a wide, flat
    // rectangle zooms just the time.
    if (area.width() < 4 && area.height() < 4)
        return;
    if (strip >= 0 && area.height() >= 4) {
        const TracePlot::Strip s = plot.strips(rect(), shown, view).at(strip);
        // Pixels count downwards, so the bottom edge gives the low value.
        setRange(s.channel, {TracePlot::valueAt(s, area.bottom()), TracePlot::valueAt(s, area.top())});
    }
    if (area.width() >= 4)
        request(scanAt(area.left()), scanAt(area.right()) - scanAt(area.left()));
}

void TraceView::wheelEvent(QWheelEvent *event)
{
    const QPoint at = event->position().toPoint();
    // Qt reports 120 for one notch of a common wheel.
    const int vertical = event->angleDelta().y() / 120;
    const int sideways = event->angleDelta().x() / 120;
    if (event->modifiers() & Qt::ControlModifier) {
        const int strip = stripAt(at, true);
        // Turning up gives a negative exponent and so a factor below 1, which zooms in.
        if (strip >= 0 && vertical != 0)
            zoomValues(strip, std::pow(zoomStep, -vertical), TracePlot::valueAt(plot.strips(rect(), shown, view).at(strip), at.y()));
    } else if (event->modifiers() & Qt::ShiftModifier) {
        // Some systems turn Shift+wheel into a sideways wheel.
        const int steps = vertical != 0 ? vertical : sideways;
        pan(-steps * wantedScans / 8);
    } else if (sideways != 0) {
        pan(-sideways * wantedScans / 8);
    } else if (vertical != 0) {
        zoom(std::pow(zoomStep, -vertical), scanAt(at.x()));
    }
    event->accept();
}

void TraceView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragStart = dragNow = event->pos();
    // Drags work from the state at the press, so rounding and limits do not add up from move to
    // move.
    dragStartFirst = wantedFirst;
    dragCursor = cursorAt(event->pos().x());
    const int strip = stripAt(event->pos(), true);
    // The order decides overlaps: a cursor in reach wins over Shift, and Shift over the value
    // axis.
    if (dragCursor >= 0) {
        drag = Drag::Cursor;
    } else if (event->modifiers() & Qt::ShiftModifier) {
        drag = Drag::Rectangle;
    } else if (strip >= 0 && event->pos().x() < traces().left()) {
        drag = Drag::Values;
        dragStrip = strip;
        dragStartRange = plot.strips(rect(), shown, view).at(strip).range;
    } else {
        drag = Drag::Time;
    }
}

void TraceView::mouseMoveEvent(QMouseEvent *event)
{
    dragNow = event->pos();
    describePointer(event->pos());
    switch (drag) {
    case Drag::None:
        setCursor(cursorAt(event->pos().x()) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
        break;
    case Drag::Time:
        // The traces follow the pointer: with 1000 scans over 500 pixels, 50 pixels to the right
        // start the view 100 scans earlier.
        request(dragStartFirst - (event->pos().x() - dragStart.x()) * wantedScans / qMax(1, traces().width()),
                wantedScans);
        break;
    case Drag::Values: {
        const QVector<TracePlot::Strip> strips = plot.strips(rect(), shown, view);
        // The strips may have changed since the press, so the index is checked again.
        if (dragStrip < strips.size() && dragStartRange.isValid()) {
            // Dragging down raises both ends, which moves the trace down: 40 pixels on a strip 200
            // high with a span of 10 add 2.
            const double shift = (event->pos().y() - dragStart.y()) * dragStartRange.span()
                                 / qMax(1, strips.at(dragStrip).rect.height());
            setRange(strips.at(dragStrip).channel, {dragStartRange.low + shift, dragStartRange.high + shift});
        }
        break;
    }
    case Drag::Rectangle:
        update();
        break;
    case Drag::Cursor:
        // Cursors are drawn by the shown envelope, so they are placed by it too and kept inside
        // it.
        view.cursors[dragCursor] = qBound(double(shown.firstScan), TracePlot::scanAt(traces(), shown, event->pos().x()),
                                          double(shown.firstScan + shown.scans));
        update();
        emit cursorsMoved();
        break;
    }
}

void TraceView::mouseReleaseEvent(QMouseEvent *event)
{
    if (drag == Drag::Rectangle)
        zoomToRectangle(QRect(dragStart, event->pos()).normalized());
    drag = Drag::None;
    update();
}

void TraceView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit pointerMoved(QString());
}

// The time under the pointer and, in the strip under it, the value there
// and the trace's.
void TraceView::describePointer(const QPoint &point)
{
    const QRect area = traces();
    // The sample rate is divided by and its logarithm taken below, so it must be above zero.
    if (shown.scans <= 0 || shown.sampleRate <= 0 || point.x() < area.left() || point.x() > area.right()) {
        emit pointerMoved(QString());
        return;
    }
    const double scan = TracePlot::scanAt(area, shown, point.x());
    // Enough decimals to tell scans apart: at 20000 a second a scan lasts 0.00005 s, and the
    // formula gives 5.
    QString text = QStringLiteral("t %1 s").arg(scan / shown.sampleRate, 0, 'f',
                                                qBound(0, int(std::ceil(std::log10(shown.sampleRate))), 9));
    const int s = stripAt(point);
    const QVector<TracePlot::Strip> strips = plot.strips(rect(), shown, view);
    if (s >= 0 && strips.at(s).range.isValid() && !shown.channels.at(strips.at(s).channel).digital) {
        const TracePlot::Strip &strip = strips.at(s);
        const PreviewEnvelope::Channel &channel = shown.channels.at(strip.channel);
        text += QStringLiteral("   %1: pointer %2").arg(channel.name,
                                                      valueText(TracePlot::valueAt(strip, point.y()), channel.unit, strip.range.span()));
        // The envelope may have another width than the traces: pixel 100 of 400 is column 200 of
        // 800. The product is 64 bits wide so that it cannot overflow.
        const int column = qBound(0, int(qint64(point.x() - area.left()) * shown.width / qMax(1, area.width())), shown.width - 1);
        const PreviewEnvelope::Column values = shown.traces.value(0).value(strip.channel);
        // Overlaid sweeps have no single trace to name, and a column without a finite minimum has
        // no value to give.
        if (!shown.overlay && column < values.minima.size() && std::isfinite(values.minima.at(column))) {
            const double low = values.minima.at(column);
            const double high = values.maxima.at(column);
            text += low == high ? QStringLiteral(", trace %1").arg(valueText(low, channel.unit, strip.range.span()))
                                : QStringLiteral(", trace %1 to %2").arg(valueText(low, channel.unit, strip.range.span()),
                                                                         valueText(high, channel.unit, strip.range.span()));
        }
    }
    emit pointerMoved(text);
}

// Above overlaid traces, where the legend is, the tip says when each sweep
// began; elsewhere it is the view's own.
bool TraceView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        const QString tip = at.y() < traces().top() ? legendTip() : QString();
        if (!tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
            return true;
        }
    }
    return QWidget::event(event);
}

// The overlaid sweeps, each with its start; empty when none has one.
QString TraceView::legendTip() const
{
    if (!shown.overlay)
        return QString();
    QStringList lines;
    bool anyStart = false;
    for (int s = 0; s < shown.sweeps.size() && lines.size() < tipSweeps; ++s) {
        const QString started = sweepStartText(shown, s);
        anyStart = anyStart || !started.isEmpty();
        lines.append(started.isEmpty() ? shown.sweeps.at(s).name : shown.sweeps.at(s).name + ", " + started);
    }
    // With 42 sweeps, 30 are listed and the last line says 12 more.
    if (shown.sweeps.size() > tipSweeps)
        lines.append(tr("and %1 more").arg(shown.sweeps.size() - tipSweeps));
    return anyStart ? lines.join('\n') : QString();
}

void TraceView::mouseDoubleClickEvent(QMouseEvent *)
{
    // The base class would treat this as another press and start a drag.
    showAll();
}

void TraceView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with this key, so it works without Shift too.
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Left:
        panLeft();
        break;
    case Qt::Key_Right:
        panRight();
        break;
    case Qt::Key_Home:
        showAll();
        break;
    default:
        // The base class ignores the key, which passes it on to the parent.
        QWidget::keyPressEvent(event);
    }
}
