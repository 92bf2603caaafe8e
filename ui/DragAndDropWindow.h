#ifndef DRAGANDDROPWINDOW_H
#define DRAGANDDROPWINDOW_H

#include <QStringList>
#include <QTextEdit>

class QAction;
class QMenu;
class QMenuBar;

// A read-only log view that takes files dropped on it or picked in the open
// dialog and hands each path to processFile.
class DragAndDropWindow : public QTextEdit
{
    Q_OBJECT

public:
    explicit DragAndDropWindow(QWidget *parent = nullptr);

    // Builds the actions and menus once. A virtual call from the base
    // constructor would not reach a derived createOpenAction, so the concrete
    // window calls this when it is fully set up (FileConverter does so in its
    // constructor; a plain DragAndDropWindow needs one explicit call).
    void setUpActions();

public slots:
    // Appends a line of the log as plain text: QTextEdit::append would guess
    // rich text, and a file named <b>x.h5 would show as markup.
    void append(const QString &line);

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

private:
    void placeBars();
    QWidget *bottomBar = nullptr;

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
