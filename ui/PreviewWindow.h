#ifndef PREVIEWWINDOW_H
#define PREVIEWWINDOW_H

#include "worker/WorkerClient.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QSpinBox;
class QToolBar;
class TraceView;

// Shows a recording's traces, a sweep at a time or all overlaid. Every view
// is worked out by a worker from the recording itself, so that a damaged or
// hostile file costs only its picture; the picture shown stays until the next
// one comes, and a newer view cancels one still being worked out. The time
// range shown, the value ranges and the cursors stay as the sweep changes.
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

    // What is shown, as a picture; false with the reason in problem.
    bool savePicture(const QString &path, QString &problem) const;
    // The samples shown, one row a scan; false with the reason in problem
    // when the view holds more scans than its columns.
    bool saveSamples(const QString &path, QString &problem) const;

public slots:
    void previousSweep();
    void nextSweep();
    void firstSweep();
    void lastSweep();
    // Sweep index, counted from 0.
    void goToSweep(int index);
    void showWholeSweep();
    void setOverlay(bool overlay);
    void setDigital(bool digital);

signals:
    // A new picture is shown, or the last one could not be made.
    void previewShown();
    void previewFailed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QAction *addAction(QToolBar *bar, const QString &text, const QKeySequence &key, void (PreviewWindow::*slot)());
    QAction *addToggle(QToolBar *bar, const QString &text, const QKeySequence &key, bool checked);
    void createActions();
    void createViewActions();
    void createExportMenu(QToolBar *bar);
    void fillChannelMenu();
    void showRange(qint64 firstScan, qint64 scans);
    void requestPreview();
    void startRequest();
    void finished(const PreviewResult &result);
    void updateTitle();
    void updateScrollBar();
    void updateReadout();
    void exportPicture(const QString &filter);
    void exportSamples();
    void copyPicture();
    void copyReadout();

    WorkerClient *worker;
    TraceView *traceView;
    QToolBar *toolBar;
    QSpinBox *sweepBox;
    QLabel *sweepLabel;
    QScrollBar *scrollBar;
    QLabel *readoutLabel;
    QLabel *pointerLabel;
    QLabel *statusLabel;
    QMenu *channelMenu;
    QAction *previousAction;
    QAction *nextAction;
    QAction *firstAction;
    QAction *lastAction;
    QAction *overlayAction;
    QAction *lockAction;
    QAction *cursorsAction;
    QAction *digitalAction;
    QString path;
    bool digital = false;
    int currentSweep = 0;
    int sweepCount = 0;
    qint64 firstScan = 0;
    qint64 scans = 0;
    // The scroll bar's steps are this many scans, so that any sweep fits.
    qint64 scrollUnit = 1;
    // A view asked for while another was being worked out: it starts when
    // that one ends.
    bool pending = false;
    QString problem;
    WorkerProtocol::Fault nextFault = WorkerProtocol::Fault::None;
};

#endif
