#include "platform/WorkerJob.h"

#if defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

#include "platform/ProcessLimits.h"

#include <QProcess>

#include <windows.h>
#include <psapi.h>

#include <limits>

namespace {
// A figure about an untrusted process: never negative, whatever it says.
qint64 asBytes(SIZE_T bytes)
{
    return qint64(qMin<SIZE_T>(bytes, SIZE_T(std::numeric_limits<qint64>::max())));
}
}

WorkerJob::~WorkerJob()
{
    // Closing the job's only handle ends the worker, if it still runs.
    if (process)
        CloseHandle(process);
    if (job)
        CloseHandle(job);
}

bool WorkerJob::available()
{
    return true;
}

void WorkerJob::prepare(QProcess &process)
{
    process.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments *arguments) {
        // Qt resumes no thread itself: confine() does, once the job holds
        // the process. Without a console of its own, the worker gets no
        // console event; its standard channels are Qt's pipes all the same.
        arguments->flags |= CREATE_SUSPENDED | DETACHED_PROCESS;
        startInformation = arguments->processInformation;
    });
}

bool WorkerJob::confine()
{
    const auto *started = static_cast<const PROCESS_INFORMATION *>(startInformation);
    if (!started || job)
        return false;
    // Without security attributes the handle is not inheritable: no worker
    // started later holds it, so the job closes when this process ends.
    job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS
            | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = SIZE_T(ProcessLimits::workerMemoryBytes);
    const HANDLE self = GetCurrentProcess();
    // A handle of its own for memoryBytes(): Qt closes its one when the process ends.
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
            && AssignProcessToJobObject(job, started->hProcess)
            && DuplicateHandle(self, started->hProcess, self, &process, 0, FALSE, DUPLICATE_SAME_ACCESS)
            && ResumeThread(started->hThread) != DWORD(-1);
}

// Some systems fill in only the working set: the largest figure counts.
qint64 WorkerJob::memoryBytes() const
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!process
        || !GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters))
        return -1;
    return asBytes(qMax(qMax(counters.PrivateUsage, counters.PagefileUsage), counters.WorkingSetSize));
}

#else

WorkerJob::~WorkerJob() = default;

bool WorkerJob::available()
{
    return false;
}

void WorkerJob::prepare(QProcess &)
{
}

bool WorkerJob::confine()
{
    return true;
}

qint64 WorkerJob::memoryBytes() const
{
    return -1;
}

#endif
