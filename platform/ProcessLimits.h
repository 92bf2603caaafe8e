#ifndef PROCESSLIMITS_H
#define PROCESSLIMITS_H

#include <QtGlobal>

// Limits and signals of the running process. Where the system offers no such
// limit, the calls do nothing and return false.
namespace ProcessLimits {

// Caps the address space, so that a file declaring absurd sizes fails an
// allocation instead of swapping the machine. The hard limit too: code run
// by a hostile file cannot lift the cap.
bool limitMemory(qint64 bytes);

// What a conversion worker may reserve: well above what a conversion needs
// (under 300 MB), low enough that several workers cannot exhaust a laptop.
const qint64 workerMemoryBytes = qint64(1) << 30;
// limitMemory(workerMemoryBytes), except in a sanitizer build, whose shadow
// memory reserves far more address space than any such limit allows.
bool limitWorkerMemory();

// The current file-size limit (-1 when unlimited or unknown), and a new one.
// Writes past it fail with an error instead of ending the process.
qint64 fileSizeLimit();
bool setFileSizeLimit(qint64 bytes);
// A write past the file-size limit fails with an error instead of ending
// the process; setFileSizeLimit does this too.
void ignoreFileSizeSignal();

// A crash ends the process at once, without the system's error report or a
// debugger waiting for someone (Windows): whoever watches it sees it end.
void endAtOnceOnCrash();

// An interrupt from the terminal (Ctrl+C) or a termination request sent to
// the whole process group no longer ends the process. On Windows: Ctrl+C
// and Ctrl+Break in the console.
void ignoreTerminationRequests();

// From now on an interrupt or a termination request no longer ends the
// process but is only noted, for the program to poll and end in order. On
// Windows: Ctrl+C, Ctrl+Break and the closing of the console.
void catchTerminationRequests();
bool terminationRequested();

} // namespace ProcessLimits

#endif
