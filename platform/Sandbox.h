#ifndef SANDBOX_H
#define SANDBOX_H

#include <QByteArray>
#include <QString>

// Confines a process that reads files strangers may craft, so that a fault
// exploited in a library it uses can do little harm. On Linux: no
// controlling terminal, no new privileges, no file opened by path (Landlock,
// where the kernel has it) and a filter of system calls (with libseccomp)
// that takes no path either, so that the process keeps to the descriptors
// it was given. Elsewhere it does nothing.
namespace Sandbox {

// Whether this build can confine a process at all.
bool available();

// Puts the process in a session of its own, without a controlling terminal:
// neither keystrokes injected into a terminal nor signals sent to the
// caller's process group reach it. Safe between fork and exec.
void leaveTerminal();

// No other process of the user may read or write this one's memory or
// attach to it: a confined child that got out of its box cannot take over
// the process that started it.
void protectMemory();

// Closes every descriptor from first on: whatever the caller left open is
// not passed on to a child.
void closeDescriptorsFrom(int first);

// Made once by the process that forks the children.
QByteArray compileFilter();

// The two steps of a confined child, each irreversible; each gives why it
// failed, or nothing. First, before it starts threads: no new privileges and
// no file system.
QString closeFileSystem();
// Then, once its threads run: the filter, for every thread.
QString loadFilter(const QByteArray &program);

} // namespace Sandbox

#endif
