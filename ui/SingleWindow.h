#ifndef SINGLEWINDOW_H
#define SINGLEWINDOW_H

#include <QLocalServer>
#include <QStringList>

class QLocalSocket;

// One window per user: a later start (a file manager's "Open with") hands
// its paths to the running window through a local socket in the user's own
// runtime folder, which other users cannot reach.
class SingleWindow : public QObject
{
    Q_OBJECT

public:
    explicit SingleWindow(QObject *parent = nullptr);

    // Sends the paths to the running window; false when no window answers.
    static bool handOver(const QStringList &paths);
    // Takes the socket for this window. Called after handOver found no
    // window, so a socket still there was left by one that crashed.
    bool listen();

signals:
    void pathsReceived(const QStringList &paths);

private:
    static QString socketPath();
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer server;
};

#endif
