#ifndef STATUSCALLTRAP_H
#define STATUSCALLTRAP_H

#include <QString>

// The C library's fstat asks newfstatat for an empty path beside the
// descriptor (AT_EMPTY_PATH), and a filter cannot read a path to tell that
// call from one that names any file of the system. The filter therefore
// traps newfstatat, and the handler installed here answers it: an empty path
// gets the status of its descriptor, by the plain fstat call, which takes no
// path; every other call fails with EACCES. Costs nothing until a call is
// trapped.
namespace StatusCallTrap {

// Whether the handler knows this processor's registers; where it does not,
// the filter lets newfstatat through as the C library asks it.
bool available();

// Installs the handler of SIGSYS for the whole process; before the filter
// loads. Empty on success, else why it failed.
QString install();

} // namespace StatusCallTrap

#endif
