#ifndef SANDBOX_H
#define SANDBOX_H

#include <QStringList>

// Confines a process that reads files strangers may craft, so that a fault
// exploited in a library it uses can do little harm. On Linux: no controlling
// terminal, no new privileges, file access rules (Landlock, where the kernel
// has it) and a filter of system calls (with libseccomp). Elsewhere it does
// nothing.
namespace Sandbox {

// Whether this build can confine a process at all.
bool available();

// Puts the process in a session of its own, without a controlling terminal:
// neither keystrokes injected into a terminal nor signals sent to the
// caller's process group reach it. Safe between fork and exec.
void leaveTerminal();

// Irreversible, for this process and every thread it has or starts: from now
// on the process may read only readableFiles, create, write, replace and
// remove files only in writableFolders, and make only the system calls that
// a conversion needs. False when the system offers no sandbox or it could not
// be installed in full.
bool confineWorker(const QStringList &readableFiles, const QStringList &writableFolders);

} // namespace Sandbox

#endif
