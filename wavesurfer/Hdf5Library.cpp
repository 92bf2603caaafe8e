/*
 * Asks HDF5 for its version numbers and joins them with dots; a failed query gives a null QString.
 */
#include "wavesurfer/Hdf5Library.h"

#include <H5public.h>

QString Hdf5Library::runtimeVersion()
{
    unsigned major = 0, minor = 0, release = 0;
    if (H5get_libversion(&major, &minor, &release) < 0)
        return QString();
    return QString("%1.%2.%3").arg(major).arg(minor).arg(release);
}
