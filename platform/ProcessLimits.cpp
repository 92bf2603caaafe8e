#include "platform/ProcessLimits.h"

#include "platform/ProcessLimitsPrivate.h"

#include <atomic>

// What every system shares; the calls that differ are in one file per
// system (ProcessLimitsPosix.cpp, ProcessLimitsWindows.cpp,
// ProcessLimitsFallback.cpp), of which the build takes one, and in
// ProcessLimitsNone.cpp for those without limits.
namespace ProcessLimits {

namespace {
// Set by a signal handler or, on Windows, by a console handler on a thread
// of its own: a lock-free atomic serves both.
std::atomic_bool terminationNoted{false};
static_assert(std::atomic_bool::is_always_lock_free, "a signal handler may set only a lock-free atomic");
}

void noteTermination(int)
{
    terminationNoted = true;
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

} // namespace ProcessLimits
