// Runs a program as on a kernel without file access rules (Landlock), as
// older cluster kernels are: a system-call filter makes their three calls
// fail as unknown, for the program and everything it starts.

#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: noLandlock PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const bool loaded = filter && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) == 0
            && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_add_rule), 0) == 0
            && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_restrict_self), 0) == 0
            && seccomp_load(filter) == 0;
    if (!loaded) {
        std::fprintf(stderr, "noLandlock: the filter could not be loaded\n");
        return 2;
    }
    execv(argv[1], argv + 1);
    std::perror("noLandlock");
    return 2;
}
