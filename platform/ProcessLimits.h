#ifndef PROCESSLIMITS_H
#define PROCESSLIMITS_H

#include <QtGlobal>

// Limits of the running process. Where the system offers no such limit, the
// calls do nothing and say so by returning false.
namespace ProcessLimits {

// Caps the address space, so that a file declaring absurd sizes fails an
// allocation instead of swapping the machine.
bool limitMemory(qint64 bytes);

// The current file-size limit (-1 when unlimited or unknown), and a new one.
// Writes past it fail with an error instead of ending the process.
qint64 fileSizeLimit();
bool setFileSizeLimit(qint64 bytes);

} // namespace ProcessLimits

#endif
