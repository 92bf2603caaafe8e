#include "platform/SystemCallFilter.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(STELVAR_HAVE_SECCOMP) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

// What a worker calls while it converts and reports (seen with strace in
// plain, sanitizer and digital conversions and in reading a file's facts),
// whatever the arguments. Opening and writing files stays confined by the
// file access rules.
const std::initializer_list<int> allowedCalls = {
    // Files and folders.
    SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
    SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(close),
    SCMP_SYS(fcntl), SCMP_SYS(flock), SCMP_SYS(fstat), SCMP_SYS(stat), SCMP_SYS(lstat),
    SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(statfs), SCMP_SYS(fstatfs), SCMP_SYS(access),
    SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(getcwd), SCMP_SYS(getdents64), SCMP_SYS(ftruncate), SCMP_SYS(fsync),
    SCMP_SYS(fdatasync), SCMP_SYS(fchmod), SCMP_SYS(linkat), SCMP_SYS(rename),
    SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat),
    // Memory; mapping it executable is refused below.
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
    // Threads, their locks and their ends.
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(exit),
    SCMP_SYS(exit_group), SCMP_SYS(restart_syscall),
    // Signals of this process, time, and random names for temporary files.
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack), SCMP_SYS(clock_gettime), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom), SCMP_SYS(getrlimit),
#ifdef STELVAR_SANITIZE
    // The sanitizers test whether memory is readable by writing it to a pipe.
    SCMP_SYS(pipe2), SCMP_SYS(pipe),
#endif
};

bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> conditions)
{
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(conditions.size()),
                                  conditions.begin()) == 0;
}

// Calls allowed only with some arguments.
bool addConditionalRules(scmp_filter_ctx filter)
{
    const scmp_datum_t self = scmp_datum_t(getpid());
    const scmp_arg_cmp notExecutable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    return allow(filter, SCMP_SYS(mmap), {notExecutable})
            && allow(filter, SCMP_SYS(mprotect), {notExecutable})
            // A clone without CLONE_THREAD would be a new process.
            && allow(filter, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)})
            // clone3 hides its flags in memory a filter cannot read: it fails
            // as unknown, and the C library falls back to clone.
            && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0
            // Signals only to this process (an abort raises one).
            && allow(filter, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)})
            && allow(filter, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)})
            // Its own limits may be read, not changed.
            && allow(filter, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
}

bool addRules(scmp_filter_ctx filter)
{
    for (const int call : allowedCalls) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    return addConditionalRules(filter);
}

} // namespace

namespace SystemCallFilter {

bool install()
{
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    // Threads started before the filter get it too.
    const bool loaded = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && addRules(filter)
            && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

} // namespace SystemCallFilter

#else

namespace SystemCallFilter {

bool install()
{
    return false;
}

} // namespace SystemCallFilter

#endif
