#ifndef PREVIEWWINDOW_H
#define PREVIEWWINDOW_H

#include "worker/WorkerClient.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class TraceView;

// Shows a recording's traces, a sweep at a time or all overlaid. Every view
// is worked out by a worker from the recording itself, so that a damaged or
// hostile file costs only its picture; the picture shown stays until the next
// one comes, and a newer view cancels one still being worked out.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewWindow(const QString &workerProgram = WorkerClient::defaultProgram(),
                           QWidget *parent = nullptr);

    // Shows the first sweep of path, whole.
    void open(const QString &path, bool digital = false);
    int sweep() const { return currentSweep; }
    bool isReading() const { return worker->isBusy(); }
    TraceView *view() const { return traceView; }
    // For tests: the worker holds the next view at a known point.
    void setFaultForTesting(WorkerProtocol::Fault fault);

public slots:
    void previousSweep();
    void nextSweep();
    void showWholeSweep();
    void setOverlay(bool overlay);

signals:
    // A new picture is shown, or the last one could not be made.
    void previewShown();
    void previewFailed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showRange(qint64 firstScan, qint64 scans);
    void requestPreview();
    void startRequest();
    void finished(const ConversionResult &result);
    void updateTitle();

    WorkerClient *worker;
    TraceView *traceView;
    QPushButton *previousButton;
    QPushButton *nextButton;
    QPushButton *wholeButton;
    QCheckBox *overlayBox;
    QLabel *statusLabel;
    QString path;
    bool digital = false;
    int currentSweep = 0;
    int sweepCount = 0;
    qint64 firstScan = 0;
    qint64 scans = 0;
    // A view asked for while another was being worked out: it starts when
    // that one ends.
    bool pending = false;
    WorkerProtocol::Fault nextFault = WorkerProtocol::Fault::None;
};

#endif
