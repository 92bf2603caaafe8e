#include "platform/ProcessLimits.h"

// Systems that put no limits on a process (Windows, the fallback): the calls
// do nothing. On Windows the worker's job holds its memory cap.
namespace ProcessLimits {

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

} // namespace ProcessLimits
