#ifndef HDF5INTERNAL_H
#define HDF5INTERNAL_H

// What the sources of Hdf5FileReader share: the library's handles, the guard
// around each library step and the helpers more than one of them calls. Only
// those sources include it; everyone else sees Hdf5FileReader.h alone.

#include "wavesurfer/Hdf5FileReader.h"

#include <H5Cpp.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <new>

struct Hdf5FileReader::Handles
{
    H5::H5File file;
    H5::Group group;
    // By slot: the samples, then the digital lines.
    H5::DataSet dataSets[2];
    // Their creation lists, asked for once: the library copies the whole
    // list on every request.
    H5::DSetCreatPropList creations[2];
    // Asked for once a file, as dataBytes: each request copies the file's
    // creation list.
    quint64 dataBytes = 0;
    bool dataBytesKnown = false;
    struct Aside
    {
        H5::DataSet dataSet;
        H5::DSetCreatPropList creation;
        QString name;
    };
    std::map<int, Aside> aside;
};

namespace Hdf5Internal {

QString libraryFailure(const H5::Exception &exception);

// Handles, guards and block reads (Hdf5FileReader.cpp).
enum class Reach { Found, Missing, OtherFile };
Reach reach(const H5::H5Location &base, const QByteArray &path);
QString otherFileText(const QString &name);
bool storedOutside(const H5::DSetCreatPropList &creation);
QString storedOutsideText(const QString &name);
QString tooLargeText(const QString &name);

struct Extent
{
    int rank = 0;
    hsize_t dims[H5S_MAX_RANK] = {};
    hsize_t maxDims[H5S_MAX_RANK] = {};
    hsize_t points = 0;

    // Only a damaged file holds a data set larger than its own maximum.
    bool beyondMaximum() const
    {
        for (int i = 0; i < rank; ++i) {
            if (maxDims[i] != H5S_UNLIMITED && dims[i] > maxDims[i])
                return true;
        }
        return false;
    }
};

Extent extentOf(const H5::DataSet &dataSet);

// A data set's space or type, asked of the C interface and closed at the end
// of the scope: the C++ classes make and close a default object around each
// such request and check each identifier again, four library calls where one
// does. Failures carry the C++ classes' texts.
class SpaceOf
{
public:
    explicit SpaceOf(const H5::DataSet &dataSet);
    ~SpaceOf() { H5Sclose(id); }
    SpaceOf(const SpaceOf &) = delete;
    SpaceOf &operator=(const SpaceOf &) = delete;
    const hid_t id;
};

class TypeOf
{
public:
    explicit TypeOf(const H5::DataSet &dataSet);
    ~TypeOf() { H5Tclose(id); }
    TypeOf(const TypeOf &) = delete;
    TypeOf &operator=(const TypeOf &) = delete;
    H5T_class_t typeClass() const;
    size_t size() const;
    bool isSigned() const;
    const hid_t id;
};

// Header values and strings (Hdf5HeaderValues.cpp).
QString decode(const char *bytes, size_t length);

// Chunk storage (Hdf5ChunkStorage.cpp).
hsize_t chunkBytes(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation);
H5::DataSet withWholeChunkCache(const H5::Group &group, const QByteArray &name,
                                const H5::DataSet &opened, const H5::DSetCreatPropList &creation);
hsize_t inflatedChunkBytes(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation);
QString foreignFilter(const H5::DSetCreatPropList &creation);
// Where the data may lie is asked for only of a contiguous data set.
QString layoutDamage(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation,
                     const std::function<quint64()> &fileDataBytes);

} // namespace Hdf5Internal

// Runs one library step. A library failure or an allocation that cannot be
// met becomes the failure text, and the step's result is then the empty one.
template<typename Step>
auto Hdf5FileReader::guarded(const QString &name, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const H5::Exception &exception) {
        fail(Hdf5Internal::libraryFailure(exception));
    } catch (const std::bad_alloc &) {
        fail(QLatin1String("Error: not enough memory to read - ") + name);
    }
    return decltype(step())();
}

#endif
