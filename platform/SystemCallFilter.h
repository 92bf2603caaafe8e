#ifndef SYSTEMCALLFILTER_H
#define SYSTEMCALLFILTER_H

#include <QByteArray>
#include <QString>

// The system calls a conversion child makes once its files are open and its
// threads started (seccomp, through libseccomp): every other call fails with
// EPERM. No call takes a path or makes a name (newfstatat, which takes one,
// is trapped and answered by descriptor only: StatusCallTrap), so the filter
// alone keeps the child to the descriptors it was given, on kernels without
// file access rules too, and tells it nothing of other files. Among those refused besides: running programs, new processes
// and threads, sockets, io_uring, pidfds, memfd_create, personality, ioctl,
// signals to any process, aiming signals at one through fcntl, changing
// permissions, raising or setting limits, and memory made executable.
namespace SystemCallFilter {

// The filter as a program for the kernel, compiled once by the process that
// forks the children; empty where the system offers none.
QByteArray compile();

// Irreversible, for this process and every thread it has: loads a program
// made by compile(). Needs no new privileges set first. Empty on success,
// else why it failed.
QString load(const QByteArray &program);

} // namespace SystemCallFilter

#endif
