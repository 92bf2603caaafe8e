#include "worker/WorkerProcessHandle.h"

#include "platform/Sandbox.h"

#include <QProcessEnvironment>

WorkerProcessHandle::WorkerProcessHandle(QObject *parent)
    : QProcess(parent)
{
#ifdef Q_OS_LINUX
    // The worker forks a child for each file. The libraries' symbols bound
    // once when it starts are bound in every child; bound on first use,
    // each child would look them up again.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
    setProcessEnvironment(environment);
#endif
    job.prepare(*this);
}

bool WorkerProcessHandle::startConfined(const QString &program, const QStringList &arguments)
{
    start(program, arguments);
    // A start that failed has been reported through errorOccurred already.
    if (state() == QProcess::NotRunning || job.confine())
        return true;
    kill();
    return false;
}

qint64 WorkerProcessHandle::memoryBytes() const
{
    return job.memoryBytes();
}

void WorkerProcessHandle::setupChildProcess()
{
    Sandbox::leaveTerminal();
}
