#include "platform/ProcessLimits.h"

#include <atomic>
#include <csignal>

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <sys/resource.h>
#include <unistd.h>
#elif defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <windows.h>
#endif

namespace ProcessLimits {

namespace {
// Set by a signal handler or, on Windows, by a console handler on a thread
// of its own: a lock-free atomic serves both.
std::atomic_bool terminationNoted{false};
static_assert(std::atomic_bool::is_always_lock_free, "a signal handler may set only a lock-free atomic");

void noteTermination(int)
{
    terminationNoted = true;
}
}

bool terminationRequested()
{
    return terminationNoted;
}

bool limitWorkerMemory()
{
#ifdef STELVAR_SANITIZE
    return false;
#else
    return limitMemory(workerMemoryBytes);
#endif
}

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

namespace {
// A hard limit cannot be raised again without privileges.
bool setLimit(int resource, qint64 bytes, bool hard)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0)
        return false;
    const rlim_t wanted = bytes < 0 ? RLIM_INFINITY : rlim_t(bytes);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, limit.rlim_max);
    if (hard)
        limit.rlim_max = limit.rlim_cur;
    return setrlimit(resource, &limit) == 0;
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the event loop polls the flag.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}
}

bool limitMemory(qint64 bytes)
{
    return setLimit(RLIMIT_AS, bytes, true);
}

qint64 fileSizeLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool setFileSizeLimit(qint64 bytes)
{
    // Without this the process would be ended by the first write past the limit.
    ignoreFileSizeSignal();
    return setLimit(RLIMIT_FSIZE, bytes, false);
}

void ignoreTerminationRequests()
{
    handle(SIGINT, SIG_IGN);
    handle(SIGTERM, SIG_IGN);
}

void catchTerminationRequests()
{
    handle(SIGINT, noteTermination);
    handle(SIGTERM, noteTermination);
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

#elif defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

namespace {
BOOL WINAPI ignoreInterrupt(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

BOOL WINAPI noteConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    noteTermination(0);
    // Returning from a closing console's event ends the process at once;
    // waiting lets the program cancel in order until it ends, or until the
    // system stops waiting.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}
}

void ignoreTerminationRequests()
{
    SetConsoleCtrlHandler(ignoreInterrupt, TRUE);
}

void endAtOnceOnCrash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void catchTerminationRequests()
{
    SetConsoleCtrlHandler(noteConsoleEvent, TRUE);
}

// Only a console that takes the escape sequences of a terminal counts: the
// progress line rewrites itself with them.
bool standardErrorIsTerminal()
{
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(standardError, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
            || SetConsoleMode(standardError, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

#else

void ignoreTerminationRequests()
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
}

void catchTerminationRequests()
{
    std::signal(SIGINT, noteTermination);
    std::signal(SIGTERM, noteTermination);
}

bool standardErrorIsTerminal()
{
    return false;
}

#endif

#if !defined(Q_OS_WIN) || defined(STELVAR_PLATFORM_FALLBACK)

// Elsewhere a crash ends the process at once already.
void endAtOnceOnCrash()
{
}

#endif

#if !defined(Q_OS_UNIX) || defined(STELVAR_PLATFORM_FALLBACK)

// No limits here; on Windows the worker's job holds its memory cap.
bool limitMemory(qint64)
{
    return false;
}

qint64 fileSizeLimit()
{
    return -1;
}

void ignoreFileSizeSignal()
{
}

bool setFileSizeLimit(qint64)
{
    return false;
}

#endif

} // namespace ProcessLimits
