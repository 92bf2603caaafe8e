#ifndef DRAGANDDROPWINDOW_H
#define DRAGANDDROPWINDOW_H

#include <QStringList>
#include <QPlainTextEdit>

class QAction;
class QMenu;
class QMenuBar;

// A read-only log view that takes files dropped on it or picked in the open
// dialog and hands each path to processFile. The log is bounded, however much
// a file sends: a line is cut at LogText::mostLineCharacters, and past
// mostLines lines or mostCharacters characters the oldest lines give way to
// one line that counts them, so that appending stays cheap and the memory
// held stays within a few tens of megabytes.
class DragAndDropWindow : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DragAndDropWindow(QWidget *parent = nullptr);

    // Builds the actions and menus once. A virtual call from the base
    // constructor would not reach a derived createOpenAction, so the concrete
    // window calls this when it is fully set up (FileConverter does so in its
    // constructor; a plain DragAndDropWindow needs one explicit call).
    void setUpActions();

    static const int mostLines = 50000;
    static const int mostCharacters = 8000000;

public slots:
    // Appends a line of the log as plain text (a file named <b>x.h5 is no
    // markup), cut to its bound.
    void append(const QString &line);
    void clearLog();

signals:
    // The first `blocks` lines of the log were replaced by one line saying
    // how many have been dropped so far.
    void oldestLinesDropped(int blocks);

protected:
    // Keeps the given widget (owned by the window) along the bottom edge while
    // it is shown, and the log's last lines out from under it.
    void setBottomBar(QWidget *bar);
    bool eventFilter(QObject *watched, QEvent *event) override;

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    virtual void createActions();
    virtual void createMenus();
    virtual void createOpenAction();

protected slots:
    virtual void openViaMenu();
    virtual void about();

protected:
    virtual bool processFiles(const QStringList &paths);
    virtual bool processFile(const QString &path);
    virtual QString strippedName(const QString &fullPath);

protected slots:
    void copySelectedText();

    // The block the next line appended will be.
    int nextLineBlock() const;

private:
    void placeBars();
    void dropOldestLines();
    QWidget *bottomBar = nullptr;
    // Lines dropped since the log was last cleared.
    qint64 droppedLines = 0;
    bool scrollPending = false;

protected:
    QMenuBar *menuBar = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QAction *openAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *cutAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *aboutAction = nullptr;
};

#endif
