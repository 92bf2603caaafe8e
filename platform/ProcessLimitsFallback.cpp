#include "platform/ProcessLimits.h"

#include "platform/ProcessLimitsPrivate.h"

#include <csignal>

// Systems with neither POSIX signals nor Windows consoles: only the
// standard C signals. Their limits are those of ProcessLimitsNone.cpp.
namespace ProcessLimits {

// A crash ends the process at once already.
void endAtOnceOnCrash()
{
}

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

} // namespace ProcessLimits
