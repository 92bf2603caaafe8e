#ifndef WORKERPROCESSHANDLE_H
#define WORKERPROCESSHANDLE_H

#include "platform/WorkerJob.h"

#include <QProcess>

// The front end's handle on a worker process, which it starts confined
// from its first instruction: on Linux in a
// session of its own, so that no terminal and no signal to the front end's
// process group reaches it (a Ctrl+C is answered by the front end, which
// cancels); on Windows in a job of its own, without a console.
class WorkerProcessHandle : public QProcess
{
    Q_OBJECT

public:
    explicit WorkerProcessHandle(QObject *parent = nullptr);

    // start(), then the confinement that follows it. False when the worker
    // could not be confined and was killed before it ran: it failed to
    // start, though errorOccurred does not say so.
    bool startConfined(const QString &program, const QStringList &arguments);
    // What the worker holds in memory, where the system can tell (-1 elsewhere).
    qint64 memoryBytes() const;

protected:
    void setupChildProcess() override;

private:
    WorkerJob job;
};

#endif
