#ifndef FILEACCESSRULES_H
#define FILEACCESSRULES_H

#include <QStringList>

// Confines the files a process may open for reading and writing (Landlock,
// in the highest version the kernel offers): the named files may be read,
// files in the named folders may be created, written, replaced and removed,
// and nothing else. From its fourth version TCP is refused too, from its
// sixth signals and abstract sockets reach only the process itself.
namespace FileAccessRules {

// The kernel's version of the rules, 0 where it has none.
int kernelVersion();

// Irreversible. True when the rules hold; false where the kernel has none or
// they could not be set up, and then nothing changed.
bool confine(const QStringList &readableFiles, const QStringList &writableFolders);

} // namespace FileAccessRules

#endif
