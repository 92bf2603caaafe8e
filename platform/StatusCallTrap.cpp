#include "platform/StatusCallTrap.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && !defined(STELVAR_PLATFORM_FALLBACK) && (defined(__x86_64__) || defined(__aarch64__))

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The code of a SIGSYS sent by the filter (SYS_SECCOMP of the kernel's
// siginfo header, which clashes with the C library's).
const int trappedByFilter = 1;

// The trapped call's arguments and its result, in the registers the kernel
// saved for the signal and restores from the context when the handler returns.
#if defined(__x86_64__)
long argument(const ucontext_t &call, int index)
{
    static const int registers[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
    return long(call.uc_mcontext.gregs[registers[index]]);
}

void setResult(ucontext_t &call, long result)
{
    call.uc_mcontext.gregs[REG_RAX] = greg_t(result);
}
#else
long argument(const ucontext_t &call, int index)
{
    return long(call.uc_mcontext.regs[index]);
}

void setResult(ucontext_t &call, long result)
{
    call.uc_mcontext.regs[0] = static_cast<unsigned long long>(result);
}
#endif

// Async-signal-safe: it reads one byte of the caller's path and makes one
// system call, keeping the interrupted code's errno. The path is read
// once, before a call that takes none, so another thread changing it
// afterwards changes nothing.
void answer(int, siginfo_t *info, void *context)
{
    if (info->si_code != trappedByFilter)
        return;
    ucontext_t &call = *static_cast<ucontext_t *>(context);
    const char *path = reinterpret_cast<const char *>(argument(call, 1));
    const bool byDescriptor = info->si_syscall == SYS_newfstatat && path && path[0] == '\0'
            && (argument(call, 3) & AT_EMPTY_PATH) != 0;
    long result = -EACCES;
    if (byDescriptor) {
        const int saved = errno;
        result = syscall(SYS_fstat, argument(call, 0), argument(call, 2)) == 0 ? 0 : -errno;
        errno = saved;
    }
    setResult(call, result);
}

} // namespace

namespace StatusCallTrap {

bool available()
{
    return true;
}

QString install()
{
    struct sigaction action = {};
    action.sa_sigaction = answer;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) == 0)
        return QString();
    return QStringLiteral("the handler of trapped system calls could not be installed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace StatusCallTrap

#else

namespace StatusCallTrap {

bool available()
{
    return false;
}

QString install()
{
    return QString();
}

} // namespace StatusCallTrap

#endif
