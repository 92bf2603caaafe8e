#include "ui/TraceView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
const double zoomStep = 1.5;
// Never closer than this many scans across the view.
const double fewestScans = 4;
}

TraceView::TraceView(QWidget *parent) : QWidget(parent), plot(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TraceView::setEnvelope(const PreviewEnvelope &envelope)
{
    shown = envelope;
    wantedFirst = double(envelope.firstScan);
    wantedScans = double(envelope.scans);
    update();
}

int TraceView::traceWidth() const
{
    return qMax(1, plot.traceArea(rect()).width());
}

void TraceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    plot.draw(painter, rect(), shown);
}

void TraceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit widthChanged();
}

double TraceView::scanAt(int x) const
{
    const QRect traces = plot.traceArea(rect());
    const double fraction = qBound(0.0, double(x - traces.left()) / qMax(1, traces.width()), 1.0);
    return wantedFirst + fraction * wantedScans;
}

void TraceView::zoom(double factor, double anchorScan)
{
    if (wantedScans <= 0)
        return;
    const double scans = qBound(fewestScans, wantedScans * factor, double(shown.axisScans));
    const double fraction = (anchorScan - wantedFirst) / wantedScans;
    request(anchorScan - fraction * scans, scans);
}

void TraceView::pan(double scans)
{
    request(wantedFirst + scans, wantedScans);
}

// Kept inside the axis; the whole axis is asked for as such.
void TraceView::request(double firstScan, double scans)
{
    const double axis = double(shown.axisScans);
    if (axis <= 0)
        return;
    scans = qBound(qMin(fewestScans, axis), scans, axis);
    firstScan = qBound(0.0, firstScan, axis - scans);
    const qint64 first = qint64(std::llround(firstScan));
    const qint64 count = qint64(std::llround(scans));
    if (first == qint64(std::llround(wantedFirst)) && count == qint64(std::llround(wantedScans)))
        return;
    wantedFirst = firstScan;
    wantedScans = scans;
    emit rangeRequested(first, count >= shown.axisScans ? 0 : count);
}

void TraceView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        zoom(std::pow(zoomStep, -steps), scanAt(int(event->position().x())));
    event->accept();
}

void TraceView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragStartX = event->pos().x();
        dragStartFirst = wantedFirst;
    }
}

void TraceView::mouseMoveEvent(QMouseEvent *event)
{
    if (dragStartX < 0)
        return;
    const double scansPerPixel = wantedScans / qMax(1, plot.traceArea(rect()).width());
    request(dragStartFirst - (event->pos().x() - dragStartX) * scansPerPixel, wantedScans);
}

void TraceView::mouseReleaseEvent(QMouseEvent *)
{
    dragStartX = -1;
}

void TraceView::mouseDoubleClickEvent(QMouseEvent *)
{
    request(0, double(shown.axisScans));
}

void TraceView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(1 / zoomStep, wantedFirst + wantedScans / 2);
        break;
    case Qt::Key_Minus:
        zoom(zoomStep, wantedFirst + wantedScans / 2);
        break;
    case Qt::Key_Left:
        pan(-wantedScans / 4);
        break;
    case Qt::Key_Right:
        pan(wantedScans / 4);
        break;
    case Qt::Key_Home:
        request(0, double(shown.axisScans));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
