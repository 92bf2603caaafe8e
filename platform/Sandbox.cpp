#include "platform/Sandbox.h"

#include "platform/FileAccessRules.h"
#include "platform/SystemCallFilter.h"

#if defined(Q_OS_LINUX) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Sandbox {

void protectMemory()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// close_range came with Linux 5.9; older kernels get the loop.
void closeDescriptorsFrom(int first)
{
    if (syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (most > 0 ? most : 65536); ++fd)
        close(int(fd));
}

} // namespace Sandbox
#else
namespace Sandbox {

void protectMemory()
{
}

void closeDescriptorsFrom(int)
{
}

} // namespace Sandbox
#endif

#if defined(Q_OS_LINUX) && defined(STELVAR_HAVE_SECCOMP) && !defined(STELVAR_PLATFORM_FALLBACK)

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

QByteArray compileFilter()
{
    return SystemCallFilter::compile();
}

QString closeFileSystem()
{
    leaveTerminal();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return QStringLiteral("no new privileges could not be set");
    // Without file access rules in the kernel the filter alone is the box.
    if (FileAccessRules::kernelVersion() > 0 && !FileAccessRules::closeFileSystem())
        return QStringLiteral("the file access rules could not be set up");
    return QString();
}

QString loadFilter(const QByteArray &program)
{
    return SystemCallFilter::load(program);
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

QByteArray compileFilter()
{
    return QByteArray();
}

QString closeFileSystem()
{
    return QStringLiteral("this build has no sandbox");
}

QString loadFilter(const QByteArray &)
{
    return QStringLiteral("this build has no sandbox");
}

} // namespace Sandbox

#endif
