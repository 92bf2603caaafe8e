#ifndef HDF5LIBRARY_H
#define HDF5LIBRARY_H

#include <QString>

// Facts about the HDF5 library, for callers that must not see its headers.
namespace Hdf5Library {

// The version of the library loaded at run time, such as "1.10.8".
QString runtimeVersion();

}

#endif
