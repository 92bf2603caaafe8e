#ifndef TRACEVIEW_H
#define TRACEVIEW_H

#include "conversion/PreviewEnvelope.h"
#include "plot/TracePlot.h"

#include <QWidget>

// Shows a preview's envelope and turns the mouse and keys into the range to
// see next: the wheel and + or - zoom time (around the pointer), dragging or
// Left and Right pan, a double click or Home shows everything. It only asks
// for ranges; the picture changes when a new envelope comes.
class TraceView : public QWidget
{
    Q_OBJECT

public:
    explicit TraceView(QWidget *parent = nullptr);

    // Kept until the next one: the picture never goes blank while one is read.
    void setEnvelope(const PreviewEnvelope &envelope);
    const PreviewEnvelope &envelope() const { return shown; }
    // The columns a preview of this view's size should have.
    int traceWidth() const;

signals:
    // Scans [firstScan, firstScan + scans) of the axis; scans 0 for all.
    void rangeRequested(qint64 firstScan, qint64 scans);
    // The view's width in columns changed.
    void widthChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double scanAt(int x) const;
    void zoom(double factor, double anchorScan);
    void pan(double scans);
    void request(double firstScan, double scans);

    TracePlot plot;
    PreviewEnvelope shown;
    // The range asked for last, which the shown envelope may not have yet.
    double wantedFirst = 0;
    double wantedScans = 0;
    int dragStartX = -1;
    double dragStartFirst = 0;
};

#endif
