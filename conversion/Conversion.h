#ifndef CONVERSION_H
#define CONVERSION_H

#include <QString>

// What front ends need to know of conversions without the engine itself.
namespace Conversion {

// The input's path with the file name's final ".h5" made ".stlv".
QString outputPathFor(const QString &inputPath);
// The version of the HDF5 library the engine reads with, such as "1.10.8".
QString libraryVersion();

} // namespace Conversion

#endif
