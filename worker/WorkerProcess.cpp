#include "worker/WorkerProcess.h"

#include "platform/Sandbox.h"

void WorkerProcess::setupChildProcess()
{
    Sandbox::leaveTerminal();
}
