#include "platform/ForkedChild.h"

#include "platform/Sandbox.h"

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Above every place a descriptor is moved to, so that moving them never
// overwrites one still to be moved; low, so that a small limit on open files
// (ulimit -n) still leaves room.
const int parkedBase = ForkedChild::documentDescriptor + 1;

const int cancelSignal = SIGUSR1;
void (*cancelInChild)() = nullptr;

void cancelOnSignal(int)
{
    if (cancelInChild)
        cancelInChild();
}

void blockCancelSignal(int how)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, cancelSignal);
    pthread_sigmask(how, &signals, nullptr);
}

void setLimit(int resource, rlim_t value)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0)
        return;
    // Never above what this process was given.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < value)
        value = limit.rlim_cur;
    limit.rlim_cur = value;
    limit.rlim_max = value;
    setrlimit(resource, &limit);
}

// In the child, before anything else: the request's descriptors in place,
// every other one closed, and the limits set.
void arrange(int replies, int input, int document, const ForkedChild::Limits &limits)
{
    const int sources[3] = {replies, input, document};
    const int targets[3] = {STDOUT_FILENO, ForkedChild::inputDescriptor, ForkedChild::documentDescriptor};
    int parked[3];
    for (int i = 0; i < 3; ++i)
        parked[i] = sources[i] >= 0 ? fcntl(sources[i], F_DUPFD, parkedBase) : -1;
    close(STDIN_FILENO);
    for (int i = 0; i < 3; ++i) {
        if (parked[i] >= 0)
            dup2(parked[i], targets[i]);
        else
            close(targets[i]);
    }
    // The parked copies go with everything else the child inherited.
    Sandbox::closeDescriptorsFrom(ForkedChild::documentDescriptor + 1);
    if (limits.fileBytes >= 0)
        setLimit(RLIMIT_FSIZE, rlim_t(limits.fileBytes));
    if (limits.cpuSeconds > 0)
        setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
    setLimit(RLIMIT_CORE, 0);
}

} // namespace

bool ForkedChild::available()
{
    return true;
}

ForkedChild::~ForkedChild()
{
    if (pid > 0)
        stop();
    closeFds();
}

ForkedChild::Side ForkedChild::start(int input, int document, const Limits &limits)
{
    int replies[2];
    if (pipe2(replies, O_CLOEXEC) != 0)
        return Side::Failed;
    // Held until the child can take it; this process never does.
    blockCancelSignal(SIG_BLOCK);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {replies[0], replies[1]})
            close(fd);
        return Side::Failed;
    }
    if (child == 0) {
#ifdef Q_OS_LINUX
        // A parent killed for a stall takes its child along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
#endif
        arrange(replies[1], input, document, limits);
        return Side::Child;
    }
    // A reader that has gone fails a write, instead of ending this process.
    std::signal(SIGPIPE, SIG_IGN);
    close(replies[1]);
    pid = child;
    replyFd = replies[0];
    return Side::Parent;
}

void ForkedChild::askToCancel()
{
    if (pid > 0)
        kill(pid_t(pid), cancelSignal);
}

void ForkedChild::whenAskedToCancel(void (*cancel)())
{
    cancelInChild = cancel;
    struct sigaction action = {};
    action.sa_handler = cancelOnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(cancelSignal, &action, nullptr);
    blockCancelSignal(SIG_UNBLOCK);
}

ForkedChild::Ready ForkedChild::wait(bool watchInput, int milliseconds) const
{
    // poll skips a negative descriptor.
    pollfd fds[2] = {{watchInput ? STDIN_FILENO : -1, POLLIN, 0}, {replyFd, POLLIN, 0}};
    Ready ready;
    for (;;) {
        const int count = poll(fds, 2, milliseconds);
        if (count < 0 && errno == EINTR)
            continue;
        // A poll that fails reads both, which then end.
        ready.input = count < 0 || fds[0].revents != 0;
        ready.replies = count < 0 || fds[1].revents != 0;
        return ready;
    }
}

namespace {
QByteArray readFrom(int fd, int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    ssize_t n;
    do
        n = read(fd, bytes.data(), size_t(maxBytes));
    while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? int(n) : 0);
    return bytes;
}
} // namespace

QByteArray ForkedChild::readInput(int maxBytes)
{
    return readFrom(STDIN_FILENO, maxBytes);
}

QByteArray ForkedChild::readReplies(int maxBytes)
{
    return replyFd >= 0 ? readFrom(replyFd, maxBytes) : QByteArray();
}

int ForkedChild::stop()
{
    if (pid > 0)
        kill(pid_t(pid), SIGKILL);
    return reap();
}

int ForkedChild::reap()
{
    closeFds();
    if (pid <= 0)
        return 0;
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid_t(pid), &status, 0);
    while (waited < 0 && errno == EINTR);
    pid = -1;
    return waited > 0 ? status : 0;
}

bool ForkedChild::endedNormally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A killed child is reported as this process killed by the same signal, a
// failed one with its exit code.
void ForkedChild::endAlike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        _exit(128 + signalNumber);
    }
    _exit(WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1);
}

void ForkedChild::closeFds()
{
    closeFd(replyFd);
}

#else

bool ForkedChild::available()
{
    return false;
}

ForkedChild::~ForkedChild() = default;

ForkedChild::Side ForkedChild::start(int, int, const Limits &)
{
    return Side::Failed;
}

void ForkedChild::askToCancel()
{
}

void ForkedChild::whenAskedToCancel(void (*)())
{
}

ForkedChild::Ready ForkedChild::wait(bool, int) const
{
    return Ready();
}

QByteArray ForkedChild::readInput(int)
{
    return QByteArray();
}

QByteArray ForkedChild::readReplies(int)
{
    return QByteArray();
}

int ForkedChild::stop()
{
    return 0;
}

int ForkedChild::reap()
{
    return 0;
}

bool ForkedChild::endedNormally(int)
{
    return true;
}

void ForkedChild::endAlike(int)
{
    std::_Exit(1);
}

void ForkedChild::closeFds()
{
}

#endif
