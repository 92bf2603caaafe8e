#include "platform/Sandbox.h"

#include "platform/FileAccessRules.h"
#include "platform/SystemCallFilter.h"

#if defined(Q_OS_LINUX) && defined(STELVAR_HAVE_SECCOMP) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <sys/prctl.h>
#include <unistd.h>

namespace Sandbox {

bool available()
{
    return true;
}

void leaveTerminal()
{
    // Fails only for a process group leader: one that has left already.
    setsid();
}

bool confineWorker(const QStringList &readableFiles, const QStringList &writableFolders)
{
    leaveTerminal();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    QStringList readable = readableFiles;
    // Where Qt finds the file system of a folder, for its free space.
    if (!writableFolders.isEmpty())
        readable.append(QStringLiteral("/proc/self/mountinfo"));
    const bool filesConfined = FileAccessRules::confine(readable, writableFolders)
            || FileAccessRules::kernelVersion() == 0;
    // The filter comes last: it refuses the calls that set up the rules.
    return SystemCallFilter::install() && filesConfined;
}

} // namespace Sandbox

#else

namespace Sandbox {

bool available()
{
    return false;
}

void leaveTerminal()
{
}

bool confineWorker(const QStringList &, const QStringList &)
{
    return false;
}

} // namespace Sandbox

#endif
