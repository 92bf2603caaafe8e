#ifndef WORKERJOB_H
#define WORKERJOB_H

#include <QtGlobal>

class QProcess;

// On Windows, a job object of its own for a worker process: the worker ends
// when the front end does (even one that crashed: the job's only handle is
// here), may use at most ProcessLimits::workerMemoryBytes and cannot start
// programs. It starts with no console, so a Ctrl+C typed in the user's never
// reaches it: the front end answers that by cancelling. Elsewhere the calls
// do nothing and available() is false.
class WorkerJob
{
public:
    WorkerJob() = default;
    ~WorkerJob();
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    static bool available();

    // Before process.start(): the process is created suspended, so that it
    // runs not a single instruction outside the job.
    void prepare(QProcess &process);
    // Right after process.start() succeeded: puts the process in the job and
    // lets it run. False when it could not be put there; it is then still
    // suspended, for the caller to kill.
    bool confine();
    // How much memory the process holds, or -1 when that is unknown.
    qint64 memoryBytes() const;

private:
    // Qt's own PROCESS_INFORMATION, filled in by start().
    void *startInformation = nullptr;
    void *job = nullptr;
    void *process = nullptr;
};

#endif
