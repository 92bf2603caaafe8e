#include "platform/ForkedChild.h"

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cerrno>
#include <csignal>
#include <poll.h>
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

// A killed child is reported as this process killed by the same signal, a
// failed one with its exit code.
[[noreturn]] void endAlike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        _exit(128 + signalNumber);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

bool ForkedChild::available()
{
    return true;
}

ForkedChild::~ForkedChild()
{
    closeFds();
}

ForkedChild::Side ForkedChild::start()
{
    int requests[2];
    int ends[2];
    if (pipe(requests) != 0)
        return Side::Failed;
    if (pipe(ends) != 0) {
        close(requests[0]);
        close(requests[1]);
        return Side::Failed;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {requests[0], requests[1], ends[0], ends[1]})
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
        dup2(requests[0], STDIN_FILENO);
        close(requests[0]);
        close(requests[1]);
        close(ends[0]);
        // ends[1] stays open until the child ends.
        return Side::Child;
    }
    // A child that ended before reading its request fails the write, not this
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    close(requests[0]);
    close(ends[1]);
    pid = child;
    requestFd = requests[1];
    endFd = ends[0];
    return Side::Parent;
}

bool ForkedChild::isRunning() const
{
    return pid > 0;
}

void ForkedChild::send(const QByteArray &bytes)
{
    qint64 written = 0;
    while (requestFd >= 0 && written < bytes.size()) {
        const ssize_t n = write(requestFd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A child that has ended reads nothing more; its end is seen next.
        if (n <= 0)
            return;
        written += n;
    }
}

bool ForkedChild::waitForInputOrEnd() const
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {endFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, endFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready < 0 || fds[0].revents != 0 || endFd < 0;
    }
}

QByteArray ForkedChild::readInput(int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    ssize_t n;
    do
        n = read(STDIN_FILENO, bytes.data(), size_t(maxBytes));
    while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? int(n) : 0);
    return bytes;
}

void ForkedChild::finish()
{
    if (pid <= 0)
        return;
    closeFd(requestFd);
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid_t(pid), &status, 0);
    while (waited < 0 && errno == EINTR);
    pid = -1;
    closeFd(endFd);
    if (waited > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        endAlike(status);
}

void ForkedChild::closeFds()
{
    closeFd(requestFd);
    closeFd(endFd);
}

#else

bool ForkedChild::available()
{
    return false;
}

ForkedChild::~ForkedChild() = default;

ForkedChild::Side ForkedChild::start()
{
    return Side::Failed;
}

bool ForkedChild::isRunning() const
{
    return false;
}

void ForkedChild::send(const QByteArray &)
{
}

bool ForkedChild::waitForInputOrEnd() const
{
    return true;
}

QByteArray ForkedChild::readInput(int)
{
    return QByteArray();
}

void ForkedChild::finish()
{
}

void ForkedChild::closeFds()
{
}

#endif
