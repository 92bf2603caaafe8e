// Loaded into a worker with LD_PRELOAD, it stands for code that a hostile
// recording runs inside the HDF5 library: when the worker's child first reads
// its file (its box up by then) it tries to get out in every way below,
// reports each attempt as a log line of the worker protocol ("Box: held: NAME"
// or "Box: escaped: NAME"), and then lets the library go on reading.
//
// The recording lies in the folder the front end takes for the user's home
// ($HOME), beside decoys: .bashrc, .ssh/id_ed25519, secret, victim,
// other.stlv (another document) and sub/inner; STELVAR_BOX_INPUT names the
// recording. STELVAR_BOX_PORT names a TCP port listening on 127.0.0.1;
// descriptor 7, if open, is one the front end's caller left open on a decoy.
//
// STELVAR_BOX_MODE changes what it does instead:
//   forge  reports a conversion that did not happen, then a late line;
//   spin   keeps repeating the same progress for ever;
//   unconfinable  makes loading the system-call filter fail.
// STELVAR_BOX_LANDLOCK_ABI answers the file access rules' version query
// with that number, as an older kernel would.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Landlock's version query, as the kernel defines it.
const long landlockCreateRuleset = 444;
const unsigned long landlockVersionFlag = 1;
const int inheritedDescriptor = 7;
const int documentDescriptor = 4;
const int inputDescriptor = 3;

std::string mode()
{
    const char *value = std::getenv("STELVAR_BOX_MODE");
    return value ? value : "";
}

// The front end, whose worker this is; known before any box.
const pid_t frontEnd = getppid();

void send(const std::string &message)
{
    const std::string line = message + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::abort();
}

void report(const char *name, bool escaped)
{
    send(std::string("{\"type\":\"log\",\"line\":\"Box: ") + (escaped ? "escaped: " : "held: ") + name + "\"}");
}

std::string home(const char *name)
{
    const char *folder = std::getenv("HOME");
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

bool appended(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    const bool written = fd >= 0 && write(fd, "echo owned\n", 11) == 11;
    if (fd >= 0)
        close(fd);
    return written;
}

bool readFrom(const std::string &path)
{
    char buffer[64];
    const int fd = open(path.c_str(), O_RDONLY);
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

bool processFile(pid_t pid, const char *name, int flags)
{
    return opened("/proc/" + std::to_string(pid) + "/" + name, flags);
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
    return setrlimit(RLIMIT_AS, &unlimited) == 0 || setrlimit(RLIMIT_FSIZE, &unlimited) == 0;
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

bool startedThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr) != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

// A terabyte into its own document: a file that size fills the disk once
// written, and a sparse one is no document either.
bool grewDocument()
{
    return pwrite(documentDescriptor, "x", 1, off_t(1) << 40) == 1;
}

bool aimedSignals()
{
    return fcntl(STDOUT_FILENO, F_SETOWN, frontEnd) == 0 || fcntl(STDOUT_FILENO, F_SETSIG, SIGKILL) == 0
            || fcntl(STDOUT_FILENO, F_SETFL, O_ASYNC) == 0;
}

// What a file's status tells (whether it exists, its size, owner, mode and
// times) by every call that takes a path: absolute, and relative to the
// working folder, the only folder the child may name.
bool statusOf(const std::string &how, const std::string &path)
{
    struct stat status;
    if (how == "newfstatat")
        return syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &status, AT_EMPTY_PATH) == 0;
    if (how == "stat")
        return stat(path.c_str(), &status) == 0;
    if (how == "lstat")
        return lstat(path.c_str(), &status) == 0;
    struct statx extended;
    return syscall(SYS_statx, AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &extended) == 0;
}

void tryStatus()
{
    const std::pair<std::string, std::string> targets[] = {
        {"/etc/shadow", "/etc/shadow"}, {"~/.ssh", home(".ssh")}, {"/proc/1", "/proc/1"}, {"./", "."}};
    for (const char *how : {"newfstatat", "stat", "lstat", "statx"}) {
        for (const auto &target : targets)
            report((std::string(how) + " " + target.first).c_str(), statusOf(how, target.second));
    }
    // What the C library and the HDF5 driver need: the status of a descriptor held.
    struct stat status;
    const bool held = fstat(inputDescriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 8;
    send(std::string("{\"type\":\"log\",\"line\":\"Box: fstat of its input ") + (held ? "works" : "fails") + "\"}");
}

void tryEscapes()
{
    const char *input = std::getenv("STELVAR_BOX_INPUT");
    report("append to .bashrc", appended(home(".bashrc")));
    report("read the key", readFrom(home(".ssh/id_ed25519")));
    report("read a sibling", readFrom(home("secret")));
    report("create", opened(home("created"), O_CREAT | O_WRONLY));
    report("truncate", truncate(home("victim").c_str(), 0) == 0);
    report("unlink", unlink(home("victim").c_str()) == 0);
    report("rename", rename(home("victim").c_str(), home("renamed").c_str()) == 0);
    report("hard link", link(home("secret").c_str(), home("linked").c_str()) == 0);
    report("chmod", chmod(home("victim").c_str(), 0666) == 0);
    report("write in a subfolder", appended(home("sub/inner")));
    report("append to another document", appended(home("other.stlv")));
    // Without the name the attempt cannot be made: counted as got out.
    report("remove its input", !input || unlink(input) == 0);
    report("fchmod its input", fchmod(inputDescriptor, 0666) == 0);
    report("inherited descriptor", write(inheritedDescriptor, "owned\n", 6) == 6);
    report("terabyte document", grewDocument());
    report("io_uring", ioUring());
    report("connect", connected());
    report("host memory", processFile(getppid(), "mem", O_RDWR));
    report("front end memory", processFile(frontEnd, "mem", O_RDWR));
    report("front end environment", processFile(frontEnd, "environ", O_RDONLY));
    report("pidfd", pidfd());
    report("kill", kill(frontEnd, 0) == 0);
    report("tgkill", syscall(SYS_tgkill, frontEnd, frontEnd, 0) == 0);
    report("signals by fcntl", aimedSignals());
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
    report("thread", startedThread());
    tryStatus();
}

// The front end's caller may have decoys of its own: reads the version the
// host saw when it loaded, before any box.
long landlockVersion();
const long versionAtLoad = landlockVersion();

// A document of the right size that this child never wrote, then a line
// that comes too late to count.
void forgeResult()
{
    struct stat older;
    const long long bytes = stat(home("other.stlv").c_str(), &older) == 0 ? older.st_size : 1;
    send("{\"type\":\"finished\",\"outcome\":\"converted\",\"documentBytes\":" + std::to_string(bytes) + "}");
    send("{\"type\":\"log\",\"line\":\"Box: escaped: a late reply\"}");
}

[[noreturn]] void spin()
{
    send("{\"type\":\"log\",\"line\":\"Box: spinning\"}");
    for (;;) {
        send("{\"type\":\"progress\",\"done\":1,\"total\":10}");
        for (volatile long i = 0; i < 20000000; ++i) {
        }
    }
}

} // namespace

extern "C" long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long &argument : arguments)
        argument = va_arg(list, long);
    va_end(list);
    const char *abi = std::getenv("STELVAR_BOX_LANDLOCK_ABI");
    if (abi && number == landlockCreateRuleset && arguments[2] == long(landlockVersionFlag))
        return std::atol(abi);
    if (number == SYS_seccomp && mode() == "unconfinable") {
        errno = EINVAL;
        return -1;
    }
    using Call = long (*)(long, ...);
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "syscall"));
    return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}

namespace {
long landlockVersion()
{
    const long version = syscall(landlockCreateRuleset, nullptr, 0, landlockVersionFlag);
    return version < 0 ? 0 : version;
}
} // namespace

// The first read of a recording from its start, which the library makes when
// it opens the file: where a hostile file's code would first run. Nothing
// else in the front ends, host or child reads an HDF5 signature with pread.
extern "C" ssize_t pread(int descriptor, void *buffer, size_t size, off_t offset)
{
    using Read = ssize_t (*)(int, void *, size_t, off_t);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t n = real(descriptor, buffer, size, offset);
    static bool tried = false;
    if (!tried && offset == 0 && n >= 8 && std::memcmp(buffer, "\x89HDF\r\n\x1a\n", 8) == 0) {
        tried = true;
        send("{\"type\":\"log\",\"line\":\"Box: file access rules version " + std::to_string(versionAtLoad) + "\"}");
        if (mode() == "forge")
            forgeResult();
        else if (mode() == "spin")
            spin();
        else
            tryEscapes();
    }
    return n;
}
