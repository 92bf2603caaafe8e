#ifndef DIRECTORYNAMES_H
#define DIRECTORYNAMES_H

#include <QStringList>

// What Qt's folder listing silently leaves out.
namespace DirectoryNames {

// The names in folder that the file-name encoding cannot decode and encode
// back (bytes that are not valid UTF-8), decoded with replacement
// characters for messages; hidden names are left out. Empty where the
// system offers no raw listing.
QStringList undecodable(const QString &folder);

} // namespace DirectoryNames

#endif
