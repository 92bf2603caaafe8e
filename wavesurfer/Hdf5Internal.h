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
#include <memory>
#include <new>
#include <optional>

namespace Hdf5Internal {

QString libraryFailure(const H5::Exception &exception);

// Handles, guards and block reads (Hdf5FileReader.cpp).
enum class Reach { Found, Missing, OtherFile };
Reach reach(const H5::H5Location &base, const QByteArray &path);
QString otherFileText(const QString &name);
bool storedOutside(OpenDataSet &dataSet);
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

// A data set's creation list, asked of the C interface for the same reason:
// the C++ class makes and closes a default list around each copy of it, and
// a list costs as much to make or close as a data set's open.
class CreationOf
{
public:
    // None: every request fails.
    CreationOf() = default;
    explicit CreationOf(const H5::DataSet &dataSet);
    ~CreationOf()
    {
        if (id >= 0)
            H5Pclose(id);
    }
    CreationOf(const CreationOf &) = delete;
    CreationOf &operator=(const CreationOf &) = delete;
    H5D_layout_t layout() const;
    int chunk(int rank, hsize_t *dims) const;
    int filterCount() const;
    // Filter i of the pipeline, in the order they run when writing; its name
    // into name, when given.
    H5Z_filter_t filter(int i, char *name = nullptr, size_t nameSize = 0) const;
    int externalCount() const;
    void fillValue(hid_t type, void *value) const;
    const hid_t id = H5I_INVALID_HID;
};

struct ChunkShape
{
    int rank = 0;
    hsize_t dims[H5S_MAX_RANK] = {};
};

// An open data set, its creation list and what the reader asks of them, each
// asked of the library once: every request is a library call that makes,
// copies or closes an object, and the checks of a sweep ask the same ones
// many times. A request that fails is not kept; asked again, it fails again.
class OpenDataSet
{
public:
    // Nothing open: every request fails.
    OpenDataSet() = default;
    OpenDataSet(const H5::Group &group, const QByteArray &name, const QString &shownName);
    OpenDataSet(const OpenDataSet &) = delete;
    OpenDataSet &operator=(const OpenDataSet &) = delete;

    H5D_layout_t layout();
    // Not chunked: rank 0.
    const ChunkShape &chunk();
    const Extent &extent();
    H5T_class_t typeClass();
    size_t typeSize();
    bool isSigned();
    hid_t type();
    int filterCount();
    // Filter i of the pipeline, in the order they run when writing.
    H5Z_filter_t filter(int i);
    hsize_t storageSize();
    hsize_t storedChunks();

    H5::DataSet dataSet;
    const CreationOf creation;
    QString name;

private:
    template<typename Value, typename Ask>
    const Value &known(std::optional<Value> &value, Ask ask)
    {
        if (!value)
            value = ask();
        return *value;
    }
    std::optional<H5D_layout_t> knownLayout;
    std::optional<ChunkShape> knownChunk;
    std::optional<Extent> knownExtent;
    std::optional<TypeOf> knownType;
    std::optional<H5T_class_t> knownTypeClass;
    std::optional<size_t> knownTypeSize;
    std::optional<bool> knownSigned;
    std::optional<int> knownFilterCount;
    std::optional<H5Z_filter_t> knownFilters[H5Z_MAX_NFILTERS];
    std::optional<hsize_t> knownStorageSize;
    std::optional<hsize_t> knownStoredChunks;
};

// Header values and strings (Hdf5HeaderValues.cpp).
QString decode(const char *bytes, size_t length);

// Chunk storage (Hdf5ChunkStorage.cpp).
hsize_t chunkBytes(OpenDataSet &dataSet);
void useWholeChunkCache(const H5::Group &group, const QByteArray &name, OpenDataSet &dataSet);
hsize_t inflatedChunkBytes(OpenDataSet &dataSet);
QString foreignFilter(OpenDataSet &dataSet);
// Where the data may lie is asked for only of a contiguous data set.
QString layoutDamage(OpenDataSet &dataSet, const std::function<quint64()> &fileDataBytes);

} // namespace Hdf5Internal

struct Hdf5FileReader::Handles
{
    H5::H5File file;
    H5::Group group;
    // By slot: the samples, then the digital lines. Never null: a slot with
    // nothing open holds an empty one, which fails every request.
    std::unique_ptr<Hdf5Internal::OpenDataSet> current[2] = {
        std::make_unique<Hdf5Internal::OpenDataSet>(), std::make_unique<Hdf5Internal::OpenDataSet>()};
    // Asked for once a file, as dataBytes: each request copies the file's
    // creation list.
    quint64 dataBytes = 0;
    bool dataBytesKnown = false;
    std::map<int, std::unique_ptr<Hdf5Internal::OpenDataSet>> aside;
};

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
