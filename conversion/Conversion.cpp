#include "conversion/Conversion.h"

#include "wavesurfer/Hdf5Library.h"

namespace Conversion {

QString outputPathFor(const QString &inputPath)
{
    // Only the file name's own suffix changes: the document lands beside the input.
    if (!inputPath.endsWith(".h5"))
        return inputPath + ".stlv";
    return inputPath.left(inputPath.size() - 3) + ".stlv";
}

QString libraryVersion()
{
    return Hdf5Library::runtimeVersion();
}

} // namespace Conversion
