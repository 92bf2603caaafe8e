#include "ui/DragAndDropWindow.h"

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
#include <QUrl>

DragAndDropWindow::DragAndDropWindow(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptDrops(true);
    setReadOnly(true);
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
    QTextEdit::resizeEvent(event);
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
    return QTextEdit::eventFilter(watched, event);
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    // The newest line stays in view, as with QTextEdit::append.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString DragAndDropWindow::strippedName(const QString &fullPath)
{
    return QFileInfo(fullPath).fileName();
}
