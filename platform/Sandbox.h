#ifndef SANDBOX_H
#define SANDBOX_H

// Confines a process that reads files strangers may craft, so that a fault
// exploited in a library it uses can do little harm. On Linux with libseccomp:
// no new privileges, and the system calls a converter never needs fail with
// EPERM: running programs, new processes (threads stay allowed), the network,
// tracing other processes, mounts, changes of identity, keys, BPF,
// performance counters and kernel modules. Elsewhere it does nothing.
namespace Sandbox {

// Whether this build can confine a process at all.
bool available();

// Irreversible, for this process and every thread it has or starts. False
// when the system offers no sandbox or it could not be installed.
bool confineWorker();

} // namespace Sandbox

#endif
