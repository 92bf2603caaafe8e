#include "platform/SystemCallFilter.h"

#include "platform/StatusCallTrap.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(STELVAR_HAVE_SECCOMP) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <seccomp.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// What a child calls while it converts and reports through the descriptors
// it holds (seen with strace in plain, sanitizer and digital conversions and
// in reading a file's facts), whatever the arguments.
const std::initializer_list<int> allowedCalls = {
    // Open descriptors only.
    SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
    SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fstatfs),
    SCMP_SYS(ftruncate), SCMP_SYS(fsync), SCMP_SYS(fdatasync),
    // Memory; mapping it executable is refused below.
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
    // Threads started before the filter, their locks and their ends.
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(exit),
    SCMP_SYS(exit_group), SCMP_SYS(restart_syscall),
    // Signal handlers of this process, and time.
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack), SCMP_SYS(clock_gettime), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom), SCMP_SYS(getrlimit),
#ifdef STELVAR_SANITIZE
    // The sanitizers test whether memory is readable by writing it to a pipe.
    SCMP_SYS(pipe2), SCMP_SYS(pipe),
#endif
};

// fcntl commands that neither aim signals (F_SETOWN, F_SETSIG, leases,
// change notices) nor lock: what the C library and Qt ask of a descriptor.
const std::initializer_list<int> allowedFcntl = {F_GETFD, F_SETFD, F_GETFL};

bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> conditions)
{
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(conditions.size()),
                                  conditions.begin()) == 0;
}

bool refuse(scmp_filter_ctx filter, int call, int error)
{
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0) == 0;
}

bool addFcntlRules(scmp_filter_ctx filter)
{
    for (const int command : allowedFcntl) {
        if (!allow(filter, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))}))
            return false;
    }
    // Status flags may change, but not to deliver signals.
    return allow(filter, SCMP_SYS(fcntl),
                 {SCMP_A1(SCMP_CMP_EQ, F_SETFL), SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)});
}

// The C library's fstat is newfstatat by descriptor with an empty path; the
// same call given a path tells any file's size, owner and times. Trapped
// where a handler can answer it (StatusCallTrap), which serves only the
// empty path; elsewhere allowed as the C library asks it.
bool addStatusRule(scmp_filter_ctx filter)
{
    if (StatusCallTrap::available())
        return seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0) == 0;
    return allow(filter, SCMP_SYS(newfstatat), {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
}

// Calls allowed only with some arguments.
bool addConditionalRules(scmp_filter_ctx filter)
{
    const scmp_arg_cmp notExecutable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    return allow(filter, SCMP_SYS(mmap), {notExecutable})
            && allow(filter, SCMP_SYS(mprotect), {notExecutable})
            && addStatusRule(filter)
            // Qt tries statx first and takes fstat where it is unknown.
            && refuse(filter, SCMP_SYS(statx), ENOSYS)
            // clone3 hides its flags in memory a filter cannot read.
            && refuse(filter, SCMP_SYS(clone3), ENOSYS)
            // Its own limits may be read, not changed.
            && allow(filter, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)})
            && addFcntlRules(filter);
}

bool addRules(scmp_filter_ctx filter)
{
    for (const int call : allowedCalls) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    return addConditionalRules(filter);
}

QByteArray exported(scmp_filter_ctx filter)
{
    const int fd = int(syscall(SYS_memfd_create, "filter", MFD_CLOEXEC));
    if (fd < 0)
        return QByteArray();
    QByteArray program;
    if (seccomp_export_bpf(filter, fd) == 0) {
        const off_t size = lseek(fd, 0, SEEK_END);
        program.resize(int(size > 0 ? size : 0));
        if (size <= 0 || pread(fd, program.data(), size_t(size), 0) != size)
            program.clear();
    }
    close(fd);
    return program;
}

} // namespace

namespace SystemCallFilter {

QByteArray compile()
{
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return QByteArray();
    // The kernel runs the filter once for every call number when it is loaded,
    // in each child: a tree of comparisons is walked in a few steps where a
    // list is walked to its end.
    if (seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0) {
        seccomp_release(filter);
        return QByteArray();
    }
    const QByteArray program = addRules(filter) ? exported(filter) : QByteArray();
    seccomp_release(filter);
    return program;
}

QString load(const QByteArray &program)
{
    if (program.isEmpty() || program.size() % int(sizeof(sock_filter)) != 0)
        return QStringLiteral("no system-call filter was compiled");
    // Before the filter: a trapped call without its handler kills the process.
    const QString trap = StatusCallTrap::install();
    if (!trap.isEmpty())
        return trap;
    // The program is copied by the kernel: no instruction is changed here.
    sock_fprog filter = {};
    filter.len = static_cast<unsigned short>(program.size() / int(sizeof(sock_filter)));
    filter.filter = reinterpret_cast<sock_filter *>(const_cast<char *>(program.constData()));
    // Threads started before the filter get it too.
    const long result = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter);
    if (result == 0)
        return QString();
    if (result > 0)
        return QStringLiteral("a thread could not take the system-call filter");
    return QStringLiteral("the system-call filter could not be loaded: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace SystemCallFilter

#else

namespace SystemCallFilter {

QByteArray compile()
{
    return QByteArray();
}

QString load(const QByteArray &)
{
    return QStringLiteral("this build has no system-call filter");
}

} // namespace SystemCallFilter

#endif
