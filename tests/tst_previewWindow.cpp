#include "ui/PreviewWindow.h"
#include "ui/TraceView.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

// A real recording of nine sweeps of two channels, previewed as a user does:
// opened, the next sweep, zoomed in and out, and a view superseded by a newer
// one while the worker is held reading it.
class TestPreviewWindow : public QObject
{
    Q_OBJECT

private slots:
    void opensStepsZoomsAndSupersedes();
};

namespace {

const QString recording = QStringLiteral(STELVAR_TEST_DATA_DIR "/multiple_sweeps_multiple_channels_0001-0009.h5");

void wheel(QWidget *widget, int steps)
{
    const QPointF at(widget->width() * 0.75, widget->height() / 2.0);
    QWheelEvent event(at, QPointF(widget->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void TestPreviewWindow::opensStepsZoomsAndSupersedes()
{
    PreviewWindow window(STELVAR_FAULTY_WORKER_PROGRAM);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy shown(&window, &PreviewWindow::previewShown);
    QSignalSpy failed(&window, &PreviewWindow::previewFailed);
    TraceView *view = window.view();

    window.open(recording);
    QVERIFY(shown.wait(20000));
    QCOMPARE(window.windowTitle(), QString("multiple_sweeps_multiple_channels_0001-0009.h5 - sweep 1 of 9"));
    QCOMPARE(view->envelope().channels.size(), 2);
    QCOMPARE(view->envelope().width, view->traceWidth());
    QCOMPARE(view->envelope().scans, view->envelope().axisScans);

    QTest::keyClick(&window, Qt::Key_PageDown);
    QVERIFY(shown.wait(20000));
    QCOMPARE(view->envelope().firstSweep, 1);
    QVERIFY(window.windowTitle().endsWith("sweep 2 of 9"));

    // Zoomed in around the pointer, three quarters along: the view keeps
    // that place and shows fewer scans.
    const qint64 whole = view->envelope().axisScans;
    wheel(view, 3);
    QVERIFY(shown.wait(20000));
    QVERIFY(view->envelope().scans < whole / 3);
    QVERIFY(view->envelope().firstScan > whole / 2);
    QTest::mouseDClick(view, Qt::LeftButton);
    QVERIFY(shown.wait(20000));
    QCOMPARE(view->envelope().scans, whole);

    // The worker holds the next sweep's view; a newer one cancels it, and the
    // old picture stays until the newer one comes.
    window.setFaultForTesting(WorkerProtocol::Fault::Stall);
    QTest::keyClick(&window, Qt::Key_PageDown);
    QTRY_VERIFY(window.isReading());
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(view->envelope().firstSweep, 1);
    const int before = shown.size();
    QVERIFY(shown.wait(20000));
    QCOMPARE(shown.size(), before + 1);
    QCOMPARE(view->envelope().firstSweep, 3);
    QVERIFY(window.windowTitle().endsWith("sweep 4 of 9"));
    QCOMPARE(failed.size(), 0);
}

QTEST_MAIN(TestPreviewWindow)
#include "tst_previewWindow.moc"
