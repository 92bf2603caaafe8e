#include "platform/ProcessLimits.h"

#include "platform/ProcessLimitsPrivate.h"

#include <windows.h>

// The console's events and the system's error boxes; the limits are those of
// ProcessLimitsNone.cpp.
namespace ProcessLimits {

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

void endAtOnceOnCrash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void ignoreTerminationRequests()
{
    SetConsoleCtrlHandler(ignoreInterrupt, TRUE);
}

void catchTerminationRequests()
{
    SetConsoleCtrlHandler(noteConsoleEvent, TRUE);
}

} // namespace ProcessLimits
