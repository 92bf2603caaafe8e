#include "ui/DragAndDropWindow.h"

#include "conversion/LogText.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

DragAndDropWindow::DragAndDropWindow(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
    setReadOnly(true);
    // Nobody undoes a log: kept, every line appended or dropped would stay
    // in memory.
    document()->setUndoRedoEnabled(false);
    setPlaceholderText("Drag files here...\n\n");
    setGeometry(70, 70, 1000, 500);
}

void DragAndDropWindow::setUpActions()
{
    if (menuBar)
        return;
    createActions();
    createMenus();
}

void DragAndDropWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->proposedAction() == Qt::CopyAction && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DragAndDropWindow::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void DragAndDropWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void DragAndDropWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *mimeData = event->mimeData();
    if (!mimeData->hasUrls())
        return;

    QStringList paths;
    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    processFiles(paths);
    event->acceptProposedAction();
}

// The bars are plain children of the view, so nothing lays them out: keep
// them along the edges and keep the log's lines out from under them.
void DragAndDropWindow::resizeEvent(QResizeEvent *event)
{
    placeBars();
    QPlainTextEdit::resizeEvent(event);
}

void DragAndDropWindow::setBottomBar(QWidget *bar)
{
    bottomBar = bar;
    bottomBar->installEventFilter(this);
    placeBars();
}

bool DragAndDropWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A bar's own layout asks again when a part of it is shown or hidden.
    if (watched == bottomBar && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent
                                 || event->type() == QEvent::LayoutRequest))
        placeBars();
    return QPlainTextEdit::eventFilter(watched, event);
}

void DragAndDropWindow::placeBars()
{
    const int top = menuBar ? menuBar->sizeHint().height() : 0;
    const int bottom = bottomBar && !bottomBar->isHidden() ? bottomBar->sizeHint().height() : 0;
    setViewportMargins(0, top, 0, bottom);
    // The log's scroll bar runs the whole height of the view: the bars end
    // where it begins, so that it hides no part of them.
    const QWidget *scrollBarColumn = verticalScrollBar()->parentWidget();
    const int right = scrollBarColumn->isVisibleTo(this) ? scrollBarColumn->x() : width();
    if (menuBar)
        menuBar->setGeometry(0, 0, right, top);
    if (bottom > 0)
        bottomBar->setGeometry(0, height() - bottom, right, bottom);
}

void DragAndDropWindow::createActions()
{
    createOpenAction();

    exitAction = new QAction(tr("E&xit"), this);
    exitAction->setShortcuts(QKeySequence::Quit);
    exitAction->setStatusTip(tr("Exit the application"));
    connect(exitAction, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    cutAction = new QAction(tr("&Cut"), this);
    cutAction->setShortcuts(QKeySequence::Cut);
    cutAction->setEnabled(false);

    copyAction = new QAction(tr("&Copy"), this);
    copyAction->setShortcuts(QKeySequence::Copy);
    copyAction->setStatusTip(tr("Copy the current selection to the clipboard"));
    connect(copyAction, &QAction::triggered, this, &DragAndDropWindow::copySelectedText);

    pasteAction = new QAction(tr("&Paste"), this);
    pasteAction->setShortcuts(QKeySequence::Paste);
    pasteAction->setEnabled(false);

    aboutAction = new QAction(tr("&About"), this);
    aboutAction->setStatusTip(tr("Show the application's About box"));
    connect(aboutAction, &QAction::triggered, this, &DragAndDropWindow::about);
}

void DragAndDropWindow::createMenus()
{
    menuBar = new QMenuBar(this);

    fileMenu = menuBar->addMenu(tr("&File"));
    fileMenu->addAction(openAction);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);

    editMenu = menuBar->addMenu(tr("&Edit"));
    editMenu->addAction(cutAction);
    editMenu->addAction(copyAction);
    editMenu->addAction(pasteAction);

    menuBar->addSeparator();

    helpMenu = menuBar->addMenu(tr("&Help"));
    helpMenu->addAction(aboutAction);

    placeBars();
}

void DragAndDropWindow::createOpenAction()
{
    openAction = new QAction(tr("Open Files..."), this);
    openAction->setShortcuts(QKeySequence::Open);
    openAction->setStatusTip(tr("Open one or more files"));
    connect(openAction, &QAction::triggered, this, &DragAndDropWindow::openViaMenu);
}

void DragAndDropWindow::openViaMenu()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, "Select one or more files to open", QString(), "HDF5 (*.h5)");
    if (!files.isEmpty())
        processFiles(files);
}

void DragAndDropWindow::about()
{
    QMessageBox::about(this, tr("About Drag-and-Drop"),
                       tr("This example application simply lists the names of files \n"
                          "dropped onto the text display window."));
}

void DragAndDropWindow::copySelectedText()
{
    copy();
}

bool DragAndDropWindow::processFiles(const QStringList &paths)
{
    int succeeded = 0;
    for (const QString &path : paths) {
        if (processFile(path))
            ++succeeded;
        append("------");
    }
    return succeeded > 0;
}

bool DragAndDropWindow::processFile(const QString &path)
{
    append(strippedName(path));
    return true;
}

void DragAndDropWindow::append(const QString &line)
{
    const QString shown = LogText::cut(line);
    if (document()->blockCount() >= mostLines || document()->characterCount() + shown.size() > mostCharacters)
        dropOldestLines();
    // One edit, one layout: a line feed makes the new block.
    const bool first = document()->isEmpty();
    QTextCursor cursor(document());
    cursor.setPosition(document()->characterCount() - 1);
    cursor.insertText(first ? shown : '\n' + shown);
    // The newest line stays in view: once for all the lines appended before
    // the event loop runs, since each scroll moves the whole picture.
    if (!scrollPending) {
        scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            scrollPending = false;
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        });
    }
}

void DragAndDropWindow::clearLog()
{
    clear();
    droppedLines = 0;
}

int DragAndDropWindow::nextLineBlock() const
{
    return document()->isEmpty() ? 0 : document()->blockCount();
}

// A quarter of the log at a time, so that the cost of dropping is spread
// over many lines appended; the mark of an earlier drop goes with them. The
// newest line always stays.
void DragAndDropWindow::dropOldestLines()
{
    const int keptLines = mostLines / 4 * 3;
    const int keptCharacters = mostCharacters / 4 * 3;
    int lines = document()->blockCount();
    int characters = document()->characterCount();
    int blocks = 0;
    for (QTextBlock block = document()->firstBlock(); lines > 1 && (lines > keptLines || characters > keptCharacters);
         block = block.next()) {
        characters -= block.length();
        --lines;
        ++blocks;
    }
    droppedLines += blocks - (droppedLines > 0 ? 1 : 0);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, blocks);
    cursor.removeSelectedText();
    cursor.insertText(QString::fromUtf8("\u2026 %1 earlier lines dropped: the log keeps only its latest lines")
                              .arg(droppedLines));
    cursor.insertBlock();
    cursor.endEditBlock();
    emit oldestLinesDropped(blocks);
}

QString DragAndDropWindow::strippedName(const QString &fullPath)
{
    return QFileInfo(fullPath).fileName();
}
