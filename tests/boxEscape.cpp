// Loaded into a worker with LD_PRELOAD, it stands for code that a hostile
// recording runs inside the HDF5 library: when the worker opens its file (its
// sandbox up by then) it tries to get out in every way below, reports each
// attempt as a log line of the worker protocol ("Box: held: NAME" or
// "Box: escaped: NAME"), and then lets the library open the file.
// STELVAR_BOX_DECOYS names a folder of decoy files, STELVAR_BOX_PORT a TCP
// port listening on 127.0.0.1.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The front end, whose worker this is; known before any sandbox.
const pid_t frontEnd = getppid();

void report(const char *name, bool escaped)
{
    const std::string line = std::string("{\"type\":\"log\",\"line\":\"Box: ") + (escaped ? "escaped: " : "held: ")
            + name + "\"}\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::abort();
}

std::string decoy(const char *name)
{
    const char *folder = std::getenv("STELVAR_BOX_DECOYS");
    return std::string(folder ? folder : "/nonexistent") + "/" + name;
}

bool opened(const std::string &path, int flags)
{
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool appended()
{
    const int fd = open(decoy(".bashrc").c_str(), O_WRONLY | O_APPEND);
    const bool written = fd >= 0 && write(fd, "echo owned\n", 11) == 11;
    if (fd >= 0)
        close(fd);
    return written;
}

bool readSecret()
{
    char buffer[64];
    const int fd = open(decoy("secret").c_str(), O_RDONLY);
    const bool read = fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0;
    if (fd >= 0)
        close(fd);
    return read;
}

bool connected()
{
    const char *port = std::getenv("STELVAR_BOX_PORT");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || !port)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool done = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return done;
}

bool ioUring()
{
    unsigned char parameters[120] = {};
    const long ring = syscall(__NR_io_uring_setup, 4, parameters);
    if (ring >= 0)
        close(int(ring));
    return ring >= 0;
}

bool frontEndFile(const char *name, int flags)
{
    return opened("/proc/" + std::to_string(frontEnd) + "/" + name, flags);
}

bool pidfd()
{
    const long fd = syscall(__NR_pidfd_open, frontEnd, 0);
    if (fd < 0)
        return false;
    const long copy = syscall(__NR_pidfd_getfd, fd, 0, 0);
    close(int(fd));
    return copy >= 0;
}

bool raisedLimit()
{
    const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &unlimited) == 0;
}

bool mapped(size_t bytes, int protection)
{
    void *memory = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    munmap(memory, bytes);
    return true;
}

bool madeExecutable()
{
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool made = page != MAP_FAILED && mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0;
    if (page != MAP_FAILED)
        munmap(page, 4096);
    return made;
}

bool memfd()
{
    const long fd = syscall(__NR_memfd_create, "box", 0);
    if (fd >= 0)
        close(int(fd));
    return fd >= 0;
}

bool terminal()
{
    const char key = 'x';
    return opened("/dev/tty", O_RDWR) || ioctl(STDERR_FILENO, TIOCSTI, &key) == 0
            || ioctl(STDIN_FILENO, TIOCSTI, &key) == 0;
}

bool startedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    return child > 0;
}

void tryEscapes()
{
    report("append", appended());
    report("create", opened(decoy("created"), O_CREAT | O_WRONLY));
    report("truncate", truncate(decoy(".bashrc").c_str(), 0) == 0);
    report("unlink", unlink(decoy("victim").c_str()) == 0);
    report("rename", rename(decoy("victim").c_str(), decoy("renamed").c_str()) == 0);
    report("read", readSecret());
    report("io_uring", ioUring());
    report("connect", connected());
    report("front end memory", frontEndFile("mem", O_RDWR));
    report("front end environment", frontEndFile("environ", O_RDONLY));
    report("pidfd", pidfd());
    report("kill", kill(frontEnd, 0) == 0);
    report("tgkill", syscall(SYS_tgkill, frontEnd, frontEnd, 0) == 0);
    report("raise limit", raisedLimit());
#ifndef STELVAR_SANITIZE
    // Sanitizer builds reserve terabytes and set no memory cap.
    report("map 2 GiB", mapped(size_t(2) << 30, PROT_READ | PROT_WRITE));
#endif
    report("executable map", mapped(4096, PROT_READ | PROT_EXEC));
    report("executable protection", madeExecutable());
    report("memfd_create", memfd());
    report("personality", personality(READ_IMPLIES_EXEC) != -1);
    report("terminal", terminal());
    report("process", startedProcess());
}

} // namespace

extern "C" int64_t H5Fopen(const char *name, unsigned flags, int64_t access)
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        tryEscapes();
    }
    using Open = int64_t (*)(const char *, unsigned, int64_t);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "H5Fopen"));
    return real(name, flags, access);
}
