#ifndef PROCESSLIMITSPRIVATE_H
#define PROCESSLIMITSPRIVATE_H

// Shared by the files that implement ProcessLimits, one per system.
namespace ProcessLimits {

// Notes a termination request for terminationRequested; safe in a signal
// handler.
void noteTermination(int signal);

} // namespace ProcessLimits

#endif
