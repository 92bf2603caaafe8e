/*
 * Drives the drag and drop window through its event handlers, menus and layout, and reads back the
 * log it shows. RecordingWindow makes the protected members reachable and notes each path given to
 * processFile before passing it on, so a test can compare what was handed over with what was
 * shown. Drag and drop events are built by hand and given straight to the handlers. The tests of
 * the layout and of the flood of lines show the window first, because they depend on real geometry
 * and painting.
 */
#include "ui/DragAndDropWindow.h"

#include "conversion/LogText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

// Exposes the protected hooks and records what processFile was given.
class RecordingWindow : public DragAndDropWindow
{
public:
    // Each test gets a window with its menus in place; menusAndActions calls setUpActions a second
    // time to see that nothing is doubled.
    RecordingWindow() { setUpActions(); }

    using DragAndDropWindow::dragEnterEvent;
    using DragAndDropWindow::dropEvent;
    using DragAndDropWindow::processFiles;
    using DragAndDropWindow::setBottomBar;
    using DragAndDropWindow::strippedName;

    QMenuBar *bar() const { return menuBar; }
    QAction *cut() const { return cutAction; }
    QAction *copyItem() const { return copyAction; }
    QAction *paste() const { return pasteAction; }

    // The paths in the order in which processFile got them, an empty one included.
    QStringList received;

protected:
    // Notes the path first and returns the base class's own result, so processFiles goes on as it
    // would without the recording.
    bool processFile(const QString &path) override
    {
        received.append(path);
        return DragAndDropWindow::processFile(path);
    }
};

class TestDragAndDropWindow : public QObject
{
    Q_OBJECT

private slots:
    void dragEnter_data();
    void dragEnter();
    void dropProcessesInOrderWithSeparators();
    void nonLocalUrlGivesEmptyPath();
    void fileNamesShowAsPlainText();
    void dropWithoutUrlsDoesNothing();
    void processFilesOfEmptyList();
    void strippedName_data();
    void strippedName();
    void menusAndActions();
    void copyCopiesOnlyTheSelection();
    void placeholderAndGeometry();
    void bottomBarKeepsTheLogClear();
    void aFloodOfLinesKeepsTheWindowAnswering();
};

namespace {
// Whether the event loop, after whatever layout and painting the lines left
// it, answers a zero-timer within a second: a window that stalls on its log
// cannot.
bool answersPromptly()
{
    // The clock starts before the timer is set, so the time measured includes the events already
    // waiting, such as the layout of lines just appended.
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    // The wait may last five minutes, so that a stalled window can finish its work; whether it was
    // quick enough is judged afterwards by the clock.
    QTest::qWaitFor([&answered] { return answered; }, 300000);
    return answered && clock.elapsed() < 1000;
}
}

// Acceptance needs a proposed copy and urls together: two of the refused rows lack the copy, the
// last lacks the urls.
void TestDragAndDropWindow::dragEnter_data()
{
    QTest::addColumn<int>("proposedAction");
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("copy with urls") << int(Qt::CopyAction) << true << true;
    QTest::newRow("move with urls") << int(Qt::MoveAction) << true << false;
    QTest::newRow("link with urls") << int(Qt::LinkAction) << true << false;
    QTest::newRow("copy of text only") << int(Qt::CopyAction) << false << false;
}

void TestDragAndDropWindow::dragEnter()
{
    QFETCH(int, proposedAction);
    QFETCH(bool, withUrls);
    QFETCH(bool, accepted);

    RecordingWindow window;
    QMimeData data;
    if (withUrls)
        data.setUrls({QUrl::fromLocalFile("/data/run1.h5")});
    else
        data.setText("/data/run1.h5");
    // A drag that offers one action proposes that action.
    QDragEnterEvent event(QPoint(10, 10), Qt::DropAction(proposedAction), &data,
                          Qt::LeftButton, Qt::NoModifier);
    // Makes sure that the event built by hand proposes what the row asks for before the window
    // sees it.
    QCOMPARE(int(event.proposedAction()), proposedAction);
    // Starts from the ignored state, so an event found accepted was accepted by the window.
    event.ignore();
    window.dragEnterEvent(&event);

    QCOMPARE(event.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(event.dropAction(), Qt::CopyAction);
}

void TestDragAndDropWindow::dropProcessesInOrderWithSeparators()
{
    RecordingWindow window;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/a.h5"), QUrl::fromLocalFile("/data/b.h5"),
                  QUrl::fromLocalFile("/data/c.h5")});
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    window.dropEvent(&event);

    QVERIFY(event.isAccepted());
    QCOMPARE(window.received, QStringList({"/data/a.h5", "/data/b.h5", "/data/c.h5"}));
    // Each file shows its bare name, and a separator follows each of them, the last one included.
    QCOMPARE(window.toPlainText(), QString("a.h5\n------\nb.h5\n------\nc.h5\n------"));
}

void TestDragAndDropWindow::nonLocalUrlGivesEmptyPath()
{
    RecordingWindow window;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/a.h5"), QUrl("https://example.org/b.h5")});
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&event);

    // A remote address has no local path and arrives as an empty string. It still takes its turn,
    // which leaves an empty line and a separator in the log.
    QCOMPARE(window.received, QStringList({"/data/a.h5", QString()}));
    QCOMPARE(window.toPlainText(), QString("a.h5\n------\n\n------"));
}

// A name that looks like markup is shown as it is, never interpreted.
void TestDragAndDropWindow::fileNamesShowAsPlainText()
{
    RecordingWindow window;
    window.processFiles({"/data/<b>bold &amp; run.h5", "/data/<img src=x>.h5"});
    QCOMPARE(window.toPlainText(),
             QString("<b>bold &amp; run.h5\n------\n<img src=x>.h5\n------"));
    // Looks behind the visible text too: a name inserted as text has its angle brackets escaped in
    // the HTML, so the raw tag cannot appear there.
    QVERIFY(!window.document()->toHtml().contains("<b>bold"));
}

void TestDragAndDropWindow::dropWithoutUrlsDoesNothing()
{
    RecordingWindow window;
    QMimeData data;
    data.setText("/data/a.h5");
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    window.dropEvent(&event);

    // The event stays ignored, so the drag's source would not be told that its data was taken.
    QVERIFY(!event.isAccepted());
    QVERIFY(window.received.isEmpty());
    QVERIFY(window.toPlainText().isEmpty());
}

void TestDragAndDropWindow::processFilesOfEmptyList()
{
    RecordingWindow window;
    // An empty list gives false and logs nothing, while a list with one path gives true, although
    // no such file has been made.
    QVERIFY(!window.processFiles({}));
    QVERIFY(window.toPlainText().isEmpty());
    QVERIFY(window.processFiles({"/data/run1.h5"}));
}

void TestDragAndDropWindow::strippedName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("full path") << "/data/run1.h5" << "run1.h5";
    QTest::newRow("bare name") << "run1.h5" << "run1.h5";
    // An empty path is allowed and gives an empty name, the case behind the empty line in
    // nonLocalUrlGivesEmptyPath.
    QTest::newRow("empty") << "" << "";
}

void TestDragAndDropWindow::strippedName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    RecordingWindow window;
    QCOMPARE(window.strippedName(path), name);
}

void TestDragAndDropWindow::menusAndActions()
{
    RecordingWindow window;
    // The constructor has done this once already, so the counts below show that a second call adds
    // neither a bar nor entries.
    window.setUpActions();

    const QList<QMenuBar *> bars = window.findChildren<QMenuBar *>();
    QCOMPARE(bars.size(), 1);
    const QList<QAction *> top = window.bar()->actions();
    // The separator counts as an action, which puts Help at index 3.
    QCOMPARE(top.size(), 4);
    QCOMPARE(top.at(0)->text(), QString("&File"));
    QCOMPARE(top.at(1)->text(), QString("&Edit"));
    QVERIFY(top.at(2)->isSeparator());
    QCOMPARE(top.at(3)->text(), QString("&Help"));

    const QList<QAction *> file = top.at(0)->menu()->actions();
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(0)->text(), QString("Open Files..."));
    QCOMPARE(file.at(0)->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(file.at(0)->statusTip(), QString("Open one or more files"));
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2)->text(), QString("E&xit"));
    QCOMPARE(file.at(2)->shortcut(), QKeySequence(QKeySequence::Quit));
    QCOMPARE(file.at(2)->statusTip(), QString("Exit the application"));

    const QList<QAction *> edit = top.at(1)->menu()->actions();
    QCOMPARE(edit, QList<QAction *>({window.cut(), window.copyItem(), window.paste()}));
    QCOMPARE(window.cut()->text(), QString("&Cut"));
    QCOMPARE(window.copyItem()->text(), QString("&Copy"));
    QCOMPARE(window.paste()->text(), QString("&Paste"));
    QCOMPARE(window.copyItem()->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(window.copyItem()->statusTip(), QString("Copy the current selection to the clipboard"));
    // Cut and Paste are off from the start and, as the end of this test checks, still off once the
    // log holds text.
    QVERIFY(!window.cut()->isEnabled());
    QVERIFY(window.copyItem()->isEnabled());
    QVERIFY(!window.paste()->isEnabled());

    const QList<QAction *> help = top.at(3)->menu()->actions();
    QCOMPARE(help.size(), 1);
    QCOMPARE(help.at(0)->text(), QString("&About"));
    QCOMPARE(help.at(0)->statusTip(), QString("Show the application's About box"));

    window.processFiles({"/data/a.h5"});
    QVERIFY(!window.cut()->isEnabled());
    QVERIFY(!window.paste()->isEnabled());
}

void TestDragAndDropWindow::copyCopiesOnlyTheSelection()
{
    RecordingWindow window;
    window.processFiles({"/data/first.h5"});
    // A known text on the clipboard shows whether copying without a selection overwrites it.
    QApplication::clipboard()->setText("untouched");

    window.copyItem()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));

    QTextCursor cursor = window.textCursor();
    cursor.setPosition(0);
    // Positions 0 to 5 of "first.h5" select the word "first".
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    window.setTextCursor(cursor);
    window.copyItem()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("first"));
}

void TestDragAndDropWindow::placeholderAndGeometry()
{
    RecordingWindow window;
    QCOMPARE(window.placeholderText(), QString("Drag files here...\n\n"));
    QCOMPARE(window.geometry(), QRect(70, 70, 1000, 500));
    QVERIFY(window.isReadOnly());
    QVERIFY(window.acceptDrops());

    // The menu bar spans the top and the log starts below it.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.bar()->geometry().top(), 0);
    QCOMPARE(window.bar()->width(), window.width());
    QVERIFY(window.viewport()->geometry().top() >= window.bar()->geometry().bottom());
}

void TestDragAndDropWindow::bottomBarKeepsTheLogClear()
{
    RecordingWindow window;
    auto *bottom = new QLabel("bottom bar", &window);
    bottom->hide();
    window.setBottomBar(bottom);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The lower edge of the log while the bar is hidden; it must come back to this value once the
    // bar is hidden again at the same window size.
    const int fullBottom = window.viewport()->geometry().bottom();

    bottom->show();
    // No event loop runs between show() and these checks, so the window has to place the bar at
    // once and not with a later event.
    QCOMPARE(bottom->geometry().bottom(), window.rect().bottom());
    QCOMPARE(bottom->width(), window.width());
    QVERIFY(window.viewport()->geometry().bottom() < bottom->geometry().top());

    window.resize(700, 300);
    QCOMPARE(bottom->geometry().bottom(), window.rect().bottom());
    QCOMPARE(bottom->width(), 700);
    QVERIFY(window.viewport()->geometry().bottom() < bottom->geometry().top());
    QCOMPARE(window.bar()->width(), 700);

    bottom->hide();
    // Back to the size the window starts with, without which the comparison with fullBottom would
    // mean nothing.
    window.resize(1000, 500);
    QCOMPARE(window.viewport()->geometry().bottom(), fullBottom);

    // A long log's scroll bar runs the whole height: it covers neither bar.
    bottom->show();
    // 200 lines are more than a window 500 pixels high can show, so a scroll bar is needed. It may
    // appear with a later event, hence the QTRY below.
    for (int line = 0; line < 200; ++line)
        window.append(QString("line %1").arg(line));
    const QWidget *scrollBar = window.verticalScrollBar();
    QTRY_VERIFY(scrollBar->isVisible());
    // The scroll bar does not lie directly in the window, so its position is mapped into the
    // window's coordinates.
    const int scrollBarLeft = scrollBar->mapTo(&window, QPoint(0, 0)).x();
    QVERIFY(scrollBarLeft > window.width() / 2);
    // QRect::right() is the last column inside the rectangle. A bar that ends where the scroll bar
    // begins is therefore one less: 983 for a scroll bar at 984.
    QCOMPARE(bottom->geometry().right(), scrollBarLeft - 1);
    QCOMPARE(window.bar()->geometry().right(), scrollBarLeft - 1);
}

// The widgets need the QApplication that this macro makes.
QTEST_MAIN(TestDragAndDropWindow)
#include "tst_dragAndDropWindow.moc"

// 200,000 short lines, then one of 16 MB: each batch appended leaves the
// window answering, and the log keeps its bound, the newest lines and a line
// that counts those dropped; the long line is cut with a mark.
void TestDragAndDropWindow::aFloodOfLinesKeepsTheWindowAnswering()
{
    RecordingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int lines = 200000;
    const int batch = 10000;
    // Twenty batches of 10,000 lines. The event loop gets its turn after each batch, and a failure
    // tells how many lines were in by then.
    for (int first = 0; first < lines; first += batch) {
        for (int line = first; line < first + batch; ++line)
            window.append(QString("Warning: line %1 of a file that talks too much").arg(line));
        QVERIFY2(answersPromptly(), qPrintable(QString("after %1 lines").arg(first + batch)));
    }
    // 16 << 20 is 16,777,216 characters without a line feed, so the log gets them as one line.
    const QString longLine = QString(16 << 20, QLatin1Char('x'));
    window.append(longLine);
    QVERIFY(answersPromptly());

    QTextDocument *log = window.document();
    QVERIFY(log->blockCount() <= DragAndDropWindow::mostLines);
    QVERIFY(log->characterCount() <= DragAndDropWindow::mostCharacters);
    QVERIFY2(log->firstBlock().text().contains(QRegularExpression("^\u2026 \\d+ earlier lines dropped")),
             qPrintable(log->firstBlock().text()));
    const QString dropped = log->firstBlock().text().section(' ', 1, 1);
    // 200,001 lines were appended. The log holds its blocks less the counting line, so with 1,001
    // blocks left the count would have to read 199,001.
    QCOMPARE(dropped.toInt() + log->blockCount() - 1, lines + 1);
    // The line before the long one is still there and whole, so the long one did not push out its
    // neighbour.
    QCOMPARE(log->lastBlock().previous().text(), QString("Warning: line 199999 of a file that talks too much"));
    // The mark counts the characters beyond the limit, so the part kept and the part counted add
    // up to the full length.
    const QString cut = QString::fromUtf8("\u2026 [cut: %1 more characters]").arg(longLine.size() - LogText::mostLineCharacters);
    QCOMPARE(log->lastBlock().text(), longLine.left(LogText::mostLineCharacters) + cut);
}
