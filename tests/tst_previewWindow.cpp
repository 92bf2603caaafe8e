/*
 * Drives a PreviewWindow the way a user does, with clicks, keys, wheel turns and direct calls, and
 * checks the title, the plotted envelope, the focus and the exported files. Pictures arrive
 * asynchronously: a step asks for a view, waits up to 20 seconds on a QSignalSpy for previewShown,
 * and only then reads the envelope from the TraceView. Reading it without that wait would still
 * find the previous picture. Two tests share OpenWindow for the set-up; the other two build their
 * own window, one with a worker program that can be told to stall, one with recordings written for
 * the purpose.
 */
#include "SampleRecording.h"
#include "ui/PreviewWindow.h"
#include "ui/TraceView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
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
    void keysAndRangesStayAcrossSweeps();
    void exportsWhatIsShown();
    void saysWhenTheSweepBegan_data();
    void saysWhenTheSweepBegan();
};

namespace {

// The macro has to be a plain string literal, because it is joined with the file name at compile
// time.
const QString recording = QStringLiteral(STELVAR_TEST_DATA_DIR "/multiple_sweeps_multiple_channels_0001-0009.h5");

// Turns the wheel by whole notches over a point three quarters along the widget and halfway down.
// Qt counts 120 units of angle to a notch, so steps = 3 sends 360; a positive number zooms in.
void wheel(QWidget *widget, int steps)
{
    const QPointF at(widget->width() * 0.75, widget->height() / 2.0);
    QWheelEvent event(at, QPointF(widget->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and leaves ownership with the caller, so the event may live on
    // the stack.
    QApplication::sendEvent(widget, &event);
}

// A shown window, a picture of its first sweep received.
struct OpenWindow
{
    PreviewWindow window{STELVAR_CONVERT_PROGRAM};
    // Declared after window because it is built from it; members are made in this order and
    // destroyed in reverse.
    QSignalSpy shown{&window, &PreviewWindow::previewShown};

    // Returns true once the first picture has come, false when the window is not exposed or no
    // picture comes within 20 seconds. Call it once, before using view() or shown.
    bool open()
    {
        // The window is a member, not a heap object, so closing it must not delete it. This also
        // lets a test ask isVisible() after the close.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(900, 600);
        window.show();
        // Without an active window QApplication::focusWidget() is null, and the tests that send
        // keys to it would have no target.
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.open(recording);
        return shown.wait(20000);
    }
};

// Finds the widget of a tool bar action by its visible text, null when no action has it. The
// caller checks the result before clicking.
QWidget *toolButton(PreviewWindow &window, const QString &text)
{
    auto *bar = window.findChild<QToolBar *>();
    for (QAction *action : bar->actions()) {
        // The ampersand only marks the shortcut letter, so it is removed before comparing.
        if (action->text().remove('&') == text)
            return bar->widgetForAction(action);
    }
    return nullptr;
}

} // namespace

void TestPreviewWindow::opensStepsZoomsAndSupersedes()
{
    // This worker program reads normally until a fault is set further down, so the first half of
    // the test sees ordinary pictures.
    PreviewWindow window(STELVAR_FAULTY_WORKER_PROGRAM);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy shown(&window, &PreviewWindow::previewShown);
    QSignalSpy failed(&window, &PreviewWindow::previewFailed);
    TraceView *view = window.view();

    window.open(recording);
    QVERIFY(shown.wait(20000));
    // The title counts sweeps from 1, while firstSweep in the envelope counts from 0: sweep_0002
    // is firstSweep 1.
    QCOMPARE(window.windowTitle(),
             QString("multiple_sweeps_multiple_channels_0001-0009.h5 - sweep_0001 (sweep 1 of 9)"));
    QCOMPARE(view->envelope().channels.size(), 2);
    QCOMPARE(view->envelope().width, view->traceWidth());
    // As many scans in view as on the whole axis means that nothing is zoomed yet.
    QCOMPARE(view->envelope().scans, view->envelope().axisScans);

    QTest::keyClick(&window, Qt::Key_PageDown);
    QVERIFY(shown.wait(20000));
    QCOMPARE(view->envelope().firstSweep, 1);
    QVERIFY(window.windowTitle().endsWith("sweep_0002 (sweep 2 of 9)"));

    // Zoomed in around the pointer, three quarters along: the view keeps
    // that place and shows fewer scans.
    const qint64 whole = view->envelope().axisScans;
    wheel(view, 3);
    QVERIFY(shown.wait(20000));
    // The two checks belong together. A view holding the fraction f of the sweep, with the place
    // at 0.75 kept still, begins at about 0.75 * (1 - f); with f below a third that is past one
    // half.
    QVERIFY(view->envelope().scans < whole / 3);
    QVERIFY(view->envelope().firstScan > whole / 2);
    QTest::mouseDClick(view, Qt::LeftButton);
    QVERIFY(shown.wait(20000));
    QCOMPARE(view->envelope().scans, whole);

    // The worker holds the next sweep's view; a newer one cancels it, and the
    // old picture stays until the newer one comes.
    window.setFaultForTesting(WorkerProtocol::Fault::Stall);
    QTest::keyClick(&window, Qt::Key_PageDown);
    // Wait until the read has begun. Otherwise the second key press might replace a request that
    // was never started, and no cancelling would be tested.
    QTRY_VERIFY(window.isReading());
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(view->envelope().firstSweep, 1);
    // The count is taken before waiting, so that a rise of exactly one shows that the stalled view
    // never delivered a picture of its own.
    const int before = shown.size();
    QVERIFY(shown.wait(20000));
    QCOMPARE(shown.size(), before + 1);
    // Two steps on from sweep index 1: the superseded request for index 2 still counts as a step.
    QCOMPARE(view->envelope().firstSweep, 3);
    QVERIFY(window.windowTitle().endsWith("sweep_0004 (sweep 4 of 9)"));
    // Giving up a view for a newer one is not reported as a failure.
    QCOMPARE(failed.size(), 0);
}

// The keys reach the plot after a button was clicked; a zoomed time range
// and the value ranges stay as the sweep changes, until Home; Esc closes.
void TestPreviewWindow::keysAndRangesStayAcrossSweeps()
{
    OpenWindow open;
    QVERIFY(open.open());
    PreviewWindow &window = open.window;
    TraceView *view = window.view();
    const qint64 whole = view->envelope().axisScans;
    // A copy, kept to compare with the value ranges after the sweep has changed twice.
    const PlotView firstView = view->plotView();
    QCOMPARE(firstView.ranges.size(), 2);
    QVERIFY(firstView.ranges.at(0).isValid());

    QWidget *next = toolButton(window, "Next");
    QVERIFY(next);
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(open.shown.wait(20000));
    QCOMPARE(window.sweep(), 1);
    // The click must leave the focus on the plot. The cast gives both sides of QCOMPARE the same
    // type.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));

    // From here keys go to whatever has the focus rather than straight to the view, so a button
    // that kept the focus would make these steps fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
    QVERIFY(open.shown.wait(20000));
    const qint64 first = view->envelope().firstScan;
    const qint64 scans = view->envelope().scans;
    QVERIFY(scans < whole);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QVERIFY(open.shown.wait(20000));
    QVERIFY(view->envelope().firstScan > first);
    // Taken after the pan, since the next sweep has to open at this scan and not at the one before
    // it.
    const qint64 panned = view->envelope().firstScan;

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QVERIFY(open.shown.wait(20000));
    QCOMPARE(view->envelope().firstSweep, 2);
    QCOMPARE(view->envelope().firstScan, panned);
    QCOMPARE(view->envelope().scans, scans);
    QCOMPARE(view->plotView().ranges.at(0).low, firstView.ranges.at(0).low);
    QCOMPARE(view->plotView().ranges.at(1).high, firstView.ranges.at(1).high);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QVERIFY(open.shown.wait(20000));
    QCOMPARE(view->envelope().scans, whole);

    QVERIFY(window.isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

// PNG and SVG of the view as shown; CSV only of a view that holds each
// scan in a column, with the samples the picture holds.
void TestPreviewWindow::exportsWhatIsShown()
{
    OpenWindow open;
    QVERIFY(open.open());
    PreviewWindow &window = open.window;
    TraceView *view = window.view();
    QTemporaryDir folder;
    QString problem;

    QVERIFY2(window.savePicture(folder.filePath("view.png"), problem), qPrintable(problem));
    // An image that cannot be loaded has an empty size, so this also proves that a readable PNG
    // was written.
    QCOMPARE(QImage(folder.filePath("view.png")).size(), view->size());
    QVERIFY2(window.savePicture(folder.filePath("view.svg"), problem), qPrintable(problem));
    QFile svg(folder.filePath("view.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    QVERIFY(drawing.contains("<svg"));
    // The channel label has to be in the file as text, not only as drawn outlines.
    QVERIFY(drawing.contains("AI0 (V)"));

    // The whole sweep has more scans than the picture has columns, so saving is refused, with a
    // hint to zoom in and without leaving a file.
    QVERIFY(!window.saveSamples(folder.filePath("whole.csv"), problem));
    QVERIFY(problem.contains("zoom in"));
    QVERIFY(!QFile::exists(folder.filePath("whole.csv")));

    // Fifty scans from scan 300 on: few enough for each to have a column of its own.
    view->showScans(300, 50);
    QVERIFY(open.shown.wait(20000));
    const PreviewEnvelope envelope = view->envelope();
    QCOMPARE(envelope.firstScan, qint64(300));
    QCOMPARE(envelope.scans, qint64(50));
    QVERIFY2(window.saveSamples(folder.filePath("view.csv"), problem), qPrintable(problem));
    QFile csv(folder.filePath("view.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', QString::SkipEmptyParts);
    // One heading and fifty rows; the empty part after a final line break was dropped by the
    // split.
    QCOMPARE(lines.size(), 51);
    QCOMPARE(lines.first(), QString("time (s),AI0 (V),AI1 (V)"));
    // The first scan, one in between and the last.
    for (int s : {0, 17, 49}) {
        const QStringList row = lines.at(s + 1).split(',');
        // The first column belonging to scan s. With a width of 800, for example, scan 17 of 50
        // falls on column 17 * 800 / 50 = 272.
        const int column = int(qint64(s) * envelope.width / envelope.scans);
        // Times count from the start of the sweep, not from the left edge of the view, hence the
        // 300.
        QCOMPARE(row.at(0).toDouble(), (300 + s) / envelope.sampleRate);
        QCOMPARE(row.at(1).toDouble(), envelope.traces.at(0).at(0).minima.at(column));
        // Equal minimum and maximum show that the column holds a single sample, so the CSV value
        // is that sample.
        QCOMPARE(envelope.traces.at(0).at(0).minima.at(column), envelope.traces.at(0).at(0).maxima.at(column));
    }
}

void TestPreviewWindow::saysWhenTheSweepBegan_data()
{
    QTest::addColumn<QVector<double>>("clock");
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<QString>("label");

    // Year, month, day, hour, minute and seconds with their fraction. Adding 12.5 s to 55.345 s
    // gives 67.845 s, which carries through minute, hour and day to 00:00:07.845 on 6 March.
    const QVector<double> clock{2024, 3, 5, 23, 59, 55.345};
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("the run's clock, past midnight")
            << clock << 12.5 << "sweep_0002 (sweep 2 of 2), started 2024-03-06 00:00:07.845, 12.500 s after the run began";
    QTest::newRow("no clock") << QVector<double>() << 12.5 << "sweep_0002 (sweep 2 of 2), started 12.500 s after the run began";
    // 2023 has no 29 February, so the clock is dropped and only the time since the run began is
    // told.
    QTest::newRow("a clock on no such day") << QVector<double>{2023, 2, 29, 10, 0, 0} << 12.5
                                            << "sweep_0002 (sweep 2 of 2), started 12.500 s after the run began";
    QTest::newRow("no timestamp") << clock << none << "sweep_0002 (sweep 2 of 2)";
    // A negative time is treated like a missing one, even though the clock itself is good.
    QTest::newRow("a timestamp before the run") << clock << -3.0 << "sweep_0002 (sweep 2 of 2)";
}

// Beside the sweep's name, when the recording says when it began; nothing
// where it does not.
void TestPreviewWindow::saysWhenTheSweepBegan()
{
    QFETCH(QVector<double>, clock);
    QFETCH(double, timestamp);
    QFETCH(QString, label);
    QTemporaryDir folder;
    SampleRecording fixture = SampleRecording::twoChannels(2, 1000);
    fixture.clockAtRunStart = clock;
    // Index 1 is the second sweep, the one that nextSweep() brings into view below.
    fixture.sweeps[1].timestamp = timestamp;
    const QString path = folder.filePath("timed.h5");
    fixture.write(path);
    PreviewWindow window(STELVAR_CONVERT_PROGRAM);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy shown(&window, &PreviewWindow::previewShown);
    window.open(path);
    QVERIFY(shown.wait(20000));
    window.nextSweep();
    QVERIFY(shown.wait(20000));
    // All label texts are gathered so that a failure prints what the window did say.
    QStringList texts;
    for (const QLabel *found : window.findChildren<QLabel *>())
        texts.append(found->text());
    QVERIFY2(texts.contains(label), qPrintable(texts.join('\n')));
    // The title stays short; the time stands only in the label.
    QVERIFY(window.windowTitle().endsWith("sweep_0002 (sweep 2 of 2)"));
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestPreviewWindow)
#include "tst_previewWindow.moc"
