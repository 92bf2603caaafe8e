/*
 * Starts a program and then confines it through the job prepared in the constructor; one that runs
 * but cannot be confined is killed and reported as false.
 */
#include "worker/WorkerProcess.h"

#include "platform/Sandbox.h"

WorkerProcess::WorkerProcess(QObject *parent)
    : QProcess(parent)
{
    job.prepare(*this);
}

bool WorkerProcess::startConfined(const QString &program, const QStringList &arguments)
{
    start(program, arguments);
    // A start that failed has been reported through errorOccurred already.
    if (state() == QProcess::NotRunning || job.confine())
        return true;
    kill();
    return false;
}

qint64 WorkerProcess::memoryBytes() const
{
    return job.memoryBytes();
}

void WorkerProcess::setupChildProcess()
{
    Sandbox::leaveTerminal();
}
