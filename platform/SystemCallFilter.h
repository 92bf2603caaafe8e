#ifndef SYSTEMCALLFILTER_H
#define SYSTEMCALLFILTER_H

// The system calls a conversion worker makes once it is set up, and nothing
// else (seccomp, through libseccomp): every other call fails with EPERM.
// Among those refused: running programs, new processes (threads stay
// allowed), sockets, io_uring, pidfds, memfd_create, personality, ioctl,
// signals to other processes, raising or setting limits, and memory made
// executable.
namespace SystemCallFilter {

// Irreversible, for this process and every thread it has or starts. False
// where the system offers no filter or it could not be installed.
bool install();

} // namespace SystemCallFilter

#endif
