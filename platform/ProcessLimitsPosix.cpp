#include "platform/ProcessLimits.h"

#include "platform/ProcessLimitsPrivate.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace ProcessLimits {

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

// A crash ends the process at once already.
void endAtOnceOnCrash()
{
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

} // namespace ProcessLimits
