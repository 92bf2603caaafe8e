#include "ui/SingleWindow.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const int timeoutMs = 5000;
// Far more than the paths of any selection in a file manager.
const qint64 largestMessage = 16 * 1024 * 1024;
}

SingleWindow::SingleWindow(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QLocalServer::newConnection, this, &SingleWindow::accept);
}

// On Windows the runtime folder is the user's home: the pipe's name carries
// the user's name.
QString SingleWindow::socketPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath("StelvarFileConverter");
}

bool SingleWindow::handOver(const QStringList &paths)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << paths;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(timeoutMs);
}

bool SingleWindow::listen()
{
    const QString path = socketPath();
#ifdef Q_OS_WIN
    // Pipes share one namespace for all users: only this user may connect.
    server.setSocketOptions(QLocalServer::UserAccessOption);
#endif
    if (server.listen(path))
        return true;
    QLocalServer::removeServer(path);
    return server.listen(path);
}

void SingleWindow::accept()
{
    while (QLocalSocket *socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    }
}

// The message is the whole list; until all of it has come, the bytes wait in
// the socket.
void SingleWindow::read(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > largestMessage) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.startTransaction();
    QStringList paths;
    in >> paths;
    if (!in.commitTransaction())
        return;
    socket->disconnectFromServer();
    emit pathsReceived(paths);
}
