#ifndef TRACEVIEW_H
#define TRACEVIEW_H

#include "conversion/PreviewEnvelope.h"
#include "plot/CursorReadout.h"
#include "plot/PlotView.h"
#include "plot/TracePlot.h"

#include <QWidget>

// Shows a preview's envelope and turns the mouse and keys into the view to
// see next. Time: the wheel and + or - zoom (around the pointer), dragging,
// Shift+wheel, a sideways wheel or Left and Right pan, a double click or
// Home shows everything; each asks for a range, and the picture changes
// when a new envelope comes. Values: Ctrl+wheel zooms the channel under the
// pointer, dragging its axis pans it, Shift+drag zooms to a rectangle; these
// and the cursors need no new envelope. The value ranges stay with the view
// across envelopes while they are locked or were set by hand.
class TraceView : public QWidget
{
    Q_OBJECT

public:
    explicit TraceView(QWidget *parent = nullptr);

    // Kept until the next one: the picture never goes blank while one is read.
    void setEnvelope(const PreviewEnvelope &envelope);
    const PreviewEnvelope &envelope() const { return shown; }
    const PlotView &plotView() const { return view; }
    // The columns a preview of this view's size should have.
    int traceWidth() const;
    // Draws what is shown into painter's device, of size.
    void render(QPainter &painter, const QSize &size) const;
    // The range asked for last, in scans of the axis; scans 0 for all.
    qint64 wantedFirstScan() const;
    qint64 wantedScanCount() const;
    CursorReadout readout() const;
    bool cursorsShown() const { return !view.cursors.isEmpty(); }
    void setMessage(const QString &text);

public slots:
    void zoomIn();
    void zoomOut();
    void panLeft();
    void panRight();
    void showAll();
    // Asks for scans [first, first + scans) of the axis.
    void showScans(qint64 first, qint64 scans);
    void fitAll();
    void fitChannel(int channel);
    void setValuesLocked(bool locked);
    void setCursorsShown(bool shown);
    void setChannelHidden(int channel, bool hidden);
    // Forgets ranges, cursors and hidden channels: a new recording.
    void reset();

signals:
    // Scans [firstScan, firstScan + scans) of the axis; scans 0 for all.
    void rangeRequested(qint64 firstScan, qint64 scans);
    // The view's width in columns changed.
    void widthChanged();
    // What lies under the pointer, in words; empty when it left the traces.
    void pointerMoved(const QString &text);
    void cursorsMoved();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Drag { None, Time, Values, Rectangle, Cursor };

    QRect traces() const;
    double scanAt(int x) const;
    // The strip under the pointer, or -1; by its axis too when axis is set.
    int stripAt(const QPoint &point, bool axis = false) const;
    int cursorAt(int x) const;
    void zoom(double factor, double anchorScan);
    void pan(double scans);
    void request(double firstScan, double scans);
    void zoomValues(int strip, double factor, double anchor);
    void setRange(int channel, const ValueRange &range);
    void zoomToRectangle(const QRect &area);
    void describePointer(const QPoint &point);
    QString legendTip() const;

    TracePlot plot;
    PreviewEnvelope shown;
    PlotView view;
    bool valuesLocked = true;
    // Channels whose range was set by hand, kept when unlocked too.
    QVector<bool> setByHand;
    QString message;
    // The range asked for last, which the shown envelope may not have yet.
    double wantedFirst = 0;
    double wantedScans = 0;
    Drag drag = Drag::None;
    QPoint dragStart;
    QPoint dragNow;
    double dragStartFirst = 0;
    int dragStrip = -1;
    ValueRange dragStartRange;
    int dragCursor = -1;
};

#endif
