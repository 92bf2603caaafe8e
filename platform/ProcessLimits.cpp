#include "platform/ProcessLimits.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace ProcessLimits {

#ifdef Q_OS_UNIX

namespace {
bool setSoftLimit(int resource, qint64 bytes)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0)
        return false;
    const rlim_t wanted = bytes < 0 ? RLIM_INFINITY : rlim_t(bytes);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, limit.rlim_max);
    return setrlimit(resource, &limit) == 0;
}
}

bool limitMemory(qint64 bytes)
{
    return setSoftLimit(RLIMIT_AS, bytes);
}

qint64 fileSizeLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

bool setFileSizeLimit(qint64 bytes)
{
    // Without this the process would be ended by the first write past the limit.
    std::signal(SIGXFSZ, SIG_IGN);
    return setSoftLimit(RLIMIT_FSIZE, bytes);
}

#else

bool limitMemory(qint64)
{
    return false;
}

qint64 fileSizeLimit()
{
    return -1;
}

bool setFileSizeLimit(qint64)
{
    return false;
}

#endif

} // namespace ProcessLimits
