#ifndef WORKERPROCESS_H
#define WORKERPROCESS_H

#include <QProcess>

// A worker process started in a session of its own: from its first
// instruction no terminal and no signal to the front end's process group
// reaches it (a Ctrl+C is answered by the front end, which cancels).
class WorkerProcess : public QProcess
{
    Q_OBJECT

public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

#endif
