#ifndef FILEACCESSRULES_H
#define FILEACCESSRULES_H

// Closes the file system to a process (Landlock, in the highest version the
// kernel offers): no file or folder may be opened, created, changed or
// removed by path; descriptors opened before stay usable. From its fourth
// version TCP is refused too, from its sixth signals and abstract sockets
// reach only the process itself.
namespace FileAccessRules {

// The kernel's version of the rules, 0 where it has none.
int kernelVersion();

// Irreversible, for the calling thread and the threads and processes it
// starts afterwards. True when the rules hold; false where the kernel has
// none or they could not be set up, and then nothing changed.
bool closeFileSystem();

} // namespace FileAccessRules

#endif
