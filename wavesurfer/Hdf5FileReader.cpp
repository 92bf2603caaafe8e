#include "wavesurfer/Hdf5FileReader.h"

#include "wavesurfer/BoundedDeflate.h"
#include "wavesurfer/DescriptorFileDriver.h"

#include <H5Cpp.h>

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

const hsize_t MaxCount = hsize_t(std::numeric_limits<int>::max());

QString libraryFailure(const H5::Exception &exception)
{
    return QLatin1String("Error: ") + QString::fromStdString(exception.getFuncName())
            + QLatin1String(": ") + QString::fromStdString(exception.getDetailMsg());
}

QString notHdf5Text(const QString &path)
{
    return QLatin1String("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ") + path;
}

// The library's own test, by descriptor: its signature at the start of the
// file or at any power of two from 512 on.
bool hasSignature(int descriptor)
{
    static const char expected[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    for (qint64 offset = 0;; offset = offset == 0 ? 512 : offset * 2) {
        char found[8];
        if (!DescriptorFileDriver::readAt(descriptor, offset, sizeof found, found))
            return false;
        if (std::memcmp(found, expected, sizeof found) == 0)
            return true;
    }
}

// Library texts are UTF-8 and end at the first zero byte, if any.
QString decode(const char *bytes, size_t length)
{
    return QString::fromUtf8(bytes, int(qstrnlen(bytes, uint(length))));
}

// How far a path leads inside the file, one link at a time. The walk stops
// at a link to another file: such links are never followed. A path without
// a name in it leads nowhere.
enum class Reach { Found, Missing, OtherFile };

Reach reach(const H5::H5Location &base, const QByteArray &path)
{
    QByteArray prefix = path.startsWith('/') ? QByteArray("/") : QByteArray();
    bool named = false;
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty())
            continue;
        if (named)
            prefix += '/';
        prefix += component;
        named = true;
        try {
            // The library's link test fails instead of answering false when a
            // group on the way is missing, hence one step at a time.
            if (!base.nameExists(prefix.constData()))
                return Reach::Missing;
            if (base.getLinkInfo(prefix.constData()).type == H5L_TYPE_EXTERNAL)
                return Reach::OtherFile;
        } catch (const H5::Exception &) {
            return Reach::Missing;
        }
    }
    return named ? Reach::Found : Reach::Missing;
}

QString otherFileText(const QString &name)
{
    return QLatin1String("Error: link to another file is not followed - ") + name;
}

// Raw data kept in other files (external storage, virtual layout) would be
// read from wherever they point, pipes and devices included.
bool storedOutside(const H5::DSetCreatPropList &creation)
{
    return creation.getLayout() == H5D_VIRTUAL || creation.getExternalCount() > 0;
}

QString storedOutsideText(const QString &name)
{
    return QLatin1String("Error: dataSet is stored outside the file - ") + name;
}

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

// The element count is worked out here, stopping at the largest count, so
// that declared dimensions whose product overflows cannot pass for few.
Extent extentOf(const H5::DataSet &dataSet)
{
    const H5::DataSpace space = dataSet.getSpace();
    Extent extent;
    extent.rank = space.getSimpleExtentNdims();
    space.getSimpleExtentDims(extent.dims, extent.maxDims);
    const hsize_t most = std::numeric_limits<hsize_t>::max();
    extent.points = 1;
    for (int i = 0; i < extent.rank; ++i) {
        const hsize_t dim = extent.dims[i];
        extent.points = dim != 0 && extent.points > most / dim ? most : extent.points * dim;
    }
    return extent;
}

// What keeps a data set from being read as a sweep's 16-bit samples, or
// nothing. A chunked sweep larger than its maximum would pass for one stored
// only in part, and be converted to any length in zeros.
QString int16SamplesProblem(const H5::DataSet &dataSet)
{
    if (dataSet.getTypeClass() != H5T_INTEGER)
        return QLatin1String("Error: Sweep data is not 'int' type \n");
    if (dataSet.getIntType().getSize() != sizeof(qint16))
        return QLatin1String("Error: Sweep data is not 16-bit integer type");
    // Taken as signed, 40000 would become -25536; WaveSurfer never writes them.
    if (dataSet.getIntType().getSign() == H5T_SGN_NONE)
        return QLatin1String("Error: Sweep data is unsigned 16-bit integers, not WaveSurfer's signed samples");
    const Extent extent = extentOf(dataSet);
    if (extent.rank != 2)
        return QLatin1String("Error: Sweep data is not two dimensional");
    if (extent.beyondMaximum())
        return QLatin1String("Error: Sweep data is damaged: its dimensions exceed their maximum");
    return QString();
}

QString foreignFilterText(const QString &filter, const QString &name)
{
    return QLatin1String("Error: dataSet uses the ") + filter
            + QLatin1String(" filter, which WaveSurfer never writes - ") + name;
}

QString tooLargeText(const QString &name)
{
    return QLatin1String("Error: dataSet is too large - ") + name;
}

// Whether count strings of the type stay within what a header can need.
// Variable-length strings are not measured: the library reads them in full
// to tell their length.
bool stringsFit(const H5::StrType &type, hsize_t count)
{
    if (count > hsize_t(Hdf5FileReader::MaxEntries))
        return false;
    if (type.isVariableStr())
        return true;
    const hsize_t size = type.getSize();
    return size <= hsize_t(Hdf5FileReader::MaxStringBytes)
            && count * size <= hsize_t(Hdf5FileReader::MaxStringDataBytes);
}

// Variable-length strings as the library hands them out; the library's own
// memory is given back however the read ends.
class VariableStrings
{
public:
    VariableStrings(const H5::DataSet &dataSet, H5T_cset_t characterSet, hsize_t count)
        : dataSet(dataSet), type(H5::PredType::C_S1, H5T_VARIABLE),
          space(dataSet.getSpace()), pointers(count, nullptr)
    {
        type.setCset(characterSet);
    }
    ~VariableStrings()
    {
        H5Dvlen_reclaim(type.getId(), space.getId(), H5P_DEFAULT, pointers.data());
    }
    VariableStrings(const VariableStrings &) = delete;
    VariableStrings &operator=(const VariableStrings &) = delete;

    // The library converts through a buffer it clears first, a megabyte
    // unless told otherwise: a few header strings need far less.
    void read()
    {
        const size_t bytesPerString = 32;
        H5::DSetMemXferPropList transfer;
        transfer.setBuffer(qMax<size_t>(4096, pointers.size() * bytesPerString), nullptr, nullptr);
        dataSet.read(pointers.data(), type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
    }
    QString at(size_t index) const { return QString::fromUtf8(pointers[index]); }

private:
    const H5::DataSet &dataSet;
    H5::StrType type;
    H5::DataSpace space;
    std::vector<char *> pointers;
};

// Fixed-length strings are read with their own stored type: no conversion,
// element after element in one buffer.
std::vector<char> readFixedStrings(const H5::DataSet &dataSet, const H5::StrType &type,
                                   hsize_t count)
{
    std::vector<char> bytes(count * type.getSize(), '\0');
    if (!bytes.empty())
        dataSet.read(bytes.data(), type);
    return bytes;
}

// Bytes of one chunk as stored, or 0 when the data set is not chunked.
hsize_t chunkBytes(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation)
{
    if (creation.getLayout() != H5D_CHUNKED)
        return 0;
    hsize_t chunk[H5S_MAX_RANK] = {};
    const int rank = creation.getChunk(H5S_MAX_RANK, chunk);
    hsize_t bytes = dataSet.getDataType().getSize();
    for (int i = 0; i < rank; ++i)
        bytes = chunk[i] != 0 && bytes > std::numeric_limits<hsize_t>::max() / chunk[i]
                ? std::numeric_limits<hsize_t>::max() : bytes * chunk[i];
    return bytes;
}

// Blocks narrower than a chunk would decode it once per block; a cache that
// holds one whole chunk (up to the largest accepted) decodes it once.
H5::DataSet withWholeChunkCache(const H5::Group &group, const QByteArray &name,
                                const H5::DataSet &opened, const H5::DSetCreatPropList &creation)
{
    const hsize_t defaultCacheBytes = 1 << 20;
    const hsize_t bytes = qMin(chunkBytes(opened, creation), hsize_t(Hdf5FileReader::MaxChunkBytes));
    if (bytes <= defaultCacheBytes)
        return opened;
    H5::DSetAccPropList access;
    access.setChunkCache(521, size_t(bytes), 1.0);
    return group.openDataSet(name.constData(), access);
}

hsize_t storedChunks(const H5::DataSet &dataSet)
{
    hsize_t stored = 0;
    const H5::DataSpace space = dataSet.getSpace();
    if (H5Dget_num_chunks(dataSet.getId(), space.getId(), &stored) < 0)
        throw H5::DataSetIException("H5Dget_num_chunks", "cannot count the stored chunks");
    return stored;
}

struct StoredChunk
{
    bool stored = false;
    // Bit i set: filter i of the pipeline was skipped for this chunk.
    unsigned filterMask = 0;
    hsize_t bytes = 0;
};

StoredChunk storedChunk(const H5::DataSet &dataSet, const hsize_t *offset)
{
    StoredChunk chunk;
    haddr_t address = HADDR_UNDEF;
    if (H5Dget_chunk_info_by_coord(dataSet.getId(), offset, &chunk.filterMask, &address, &chunk.bytes) < 0)
        throw H5::DataSetIException("H5Dget_chunk_info_by_coord", "cannot find a chunk");
    chunk.stored = address != HADDR_UNDEF;
    return chunk;
}

// Filter i of the pipeline, in the order they run when writing; its name
// into name, when given.
H5Z_filter_t filterAt(const H5::DSetCreatPropList &creation, int i, char *name = nullptr, size_t nameSize = 0)
{
    unsigned flags = 0;
    size_t valueCount = 0;
    unsigned filterConfig = 0;
    return creation.getFilter(i, flags, valueCount, nullptr, nameSize, name, filterConfig);
}

// What deflate must give back of a chunk: its decoded bytes, and the
// checksums that were taken of them before deflating. 0 when not chunked.
hsize_t inflatedChunkBytes(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation)
{
    const hsize_t bytes = chunkBytes(dataSet, creation);
    hsize_t checksums = 0;
    for (int i = 0; i < creation.getNfilters(); ++i) {
        const H5Z_filter_t filter = filterAt(creation, i);
        if (filter == H5Z_FILTER_DEFLATE)
            break;
        if (filter == H5Z_FILTER_FLETCHER32)
            checksums += 4;
    }
    return bytes == 0 ? 0 : bytes + checksums;
}

// The stored size a chunk must have when the filters that run on it cannot
// change its size but for the checksum's four bytes; 0 when one that can
// (deflate, which checks the size itself, or another compressor) runs.
hsize_t unchangedChunkBytes(const H5::DSetCreatPropList &creation, unsigned filterMask, hsize_t bytes)
{
    for (int i = 0; i < creation.getNfilters(); ++i) {
        if (filterMask & (1u << i))
            continue;
        const H5Z_filter_t filter = filterAt(creation, i);
        if (filter == H5Z_FILTER_FLETCHER32)
            bytes += 4;
        else if (filter != H5Z_FILTER_SHUFFLE)
            return 0;
    }
    return bytes;
}

// The library's decoders of the other filters trust the sizes and counts
// that a chunk or the file states, and read and fill past their buffers when
// these lie; WaveSurfer writes only deflate and shuffle. The first filter of
// another kind is named; empty when there is none.
QString foreignFilter(const H5::DSetCreatPropList &creation)
{
    for (int i = 0; i < creation.getNfilters(); ++i) {
        char name[64] = {};
        switch (const H5Z_filter_t filter = filterAt(creation, i, name, sizeof name)) {
        case H5Z_FILTER_DEFLATE:
        case H5Z_FILTER_SHUFFLE:
        case H5Z_FILTER_FLETCHER32:
            break;
        case H5Z_FILTER_NBIT:
            return QStringLiteral("nbit");
        case H5Z_FILTER_SCALEOFFSET:
            return QStringLiteral("scaleoffset");
        case H5Z_FILTER_SZIP:
            return QStringLiteral("szip");
        default:
            return QStringLiteral("%1 (%2)").arg(filter).arg(decode(name, sizeof name));
        }
    }
    return QString();
}

// Compact data must hold exactly the data set, contiguous data too and lie
// wholly inside the file: the library reads the extent's bytes whatever is
// stored, from the heap past a short compact message, or from its sieve
// buffer past the end of the file. Nothing when neither is the case.
QString layoutDamage(const H5::DataSet &dataSet, const H5::DSetCreatPropList &creation)
{
    const H5D_layout_t layout = creation.getLayout();
    if (layout != H5D_COMPACT && layout != H5D_CONTIGUOUS)
        return QString();
    const Extent extent = extentOf(dataSet);
    // Variable-length elements are stored as references of another size.
    const H5::DataType type = dataSet.getDataType();
    const bool fixedSize = type.getClass() != H5T_VLEN
            && !(type.getClass() == H5T_STRING && dataSet.getStrType().isVariableStr());
    const hsize_t elementBytes = type.getSize();
    const hsize_t most = std::numeric_limits<hsize_t>::max();
    const hsize_t expected = elementBytes != 0 && extent.points > most / elementBytes
            ? most : extent.points * elementBytes;
    const hsize_t stored = dataSet.getStorageSize();
    const QString kind = layout == H5D_COMPACT ? QStringLiteral("compact") : QStringLiteral("contiguous");
    if (layout == H5D_CONTIGUOUS && stored == 0)
        return QString();
    if (fixedSize && stored != expected)
        return QStringLiteral("%1 data hold %2 bytes, not %3").arg(kind).arg(stored).arg(expected);
    if (layout == H5D_COMPACT)
        return QString();
    // Addresses count from the end of the user block, the file's size from its start.
    const haddr_t address = H5Dget_offset(dataSet.getId());
    hsize_t fileBytes = 0;
    hsize_t userBlock = 0;
    const hid_t file = H5Iget_file_id(dataSet.getId());
    const hid_t fileCreation = file < 0 ? H5I_INVALID_HID : H5Fget_create_plist(file);
    const bool sized = fileCreation >= 0 && H5Fget_filesize(file, &fileBytes) >= 0
            && H5Pget_userblock(fileCreation, &userBlock) >= 0;
    if (fileCreation >= 0)
        H5Pclose(fileCreation);
    if (file >= 0)
        H5Fclose(file);
    if (!sized)
        throw H5::FileIException("H5Fget_filesize", "cannot tell the size of the file");
    fileBytes -= qMin(userBlock, fileBytes);
    if (address == HADDR_UNDEF || address > fileBytes || stored > fileBytes - address)
        return QStringLiteral("contiguous data of %1 bytes do not lie inside the file").arg(stored);
    return QString();
}

// Without filters every stored chunk holds the chunk's bytes, so all of them
// together hold their number times that; counted in one pass over the index,
// as such data sets may hold tens of thousands of tiny chunks.
Hdf5FileReader::WrongSizedChunk wrongSizedUnfilteredChunks(const H5::DataSet &dataSet, hsize_t bytes)
{
    Hdf5FileReader::WrongSizedChunk wrong;
    hsize_t count = 0;
    const H5::DataSpace space = dataSet.getSpace();
    if (H5Dget_num_chunks(dataSet.getId(), space.getId(), &count) < 0)
        throw H5::DataSetIException("H5Dget_num_chunks", "cannot count the stored chunks");
    const hsize_t stored = dataSet.getStorageSize();
    const hsize_t most = std::numeric_limits<hsize_t>::max();
    const hsize_t expected = bytes != 0 && count > most / bytes ? most : count * bytes;
    if (stored != expected) {
        wrong.found = true;
        wrong.chunks = qint64(count);
        wrong.storedBytes = qint64(qMin(stored, hsize_t(std::numeric_limits<qint64>::max())));
        wrong.expectedBytes = qint64(qMin(expected, hsize_t(std::numeric_limits<qint64>::max())));
    }
    return wrong;
}

// The library reads a chunk at its stored size and then takes it as a whole
// decoded chunk: one that no filter brought to that size, or an unfiltered
// one stored at another size, is read past its end. Only two-dimensional
// data sets are looked at.
Hdf5FileReader::WrongSizedChunk wrongSizedChunk(const H5::DataSet &dataSet,
                                                const H5::DSetCreatPropList &creation)
{
    Hdf5FileReader::WrongSizedChunk wrong;
    const Extent extent = extentOf(dataSet);
    if (creation.getLayout() != H5D_CHUNKED || extent.rank != 2)
        return wrong;
    const hsize_t bytes = chunkBytes(dataSet, creation);
    if (creation.getNfilters() == 0)
        return wrongSizedUnfilteredChunks(dataSet, bytes);
    hsize_t chunk[2] = {};
    creation.getChunk(2, chunk);
    for (hsize_t row = 0; row < extent.dims[0]; row += qMax<hsize_t>(chunk[0], 1)) {
        for (hsize_t column = 0; column < extent.dims[1]; column += qMax<hsize_t>(chunk[1], 1)) {
            const hsize_t offset[2] = {row, column};
            const StoredChunk stored = storedChunk(dataSet, offset);
            const hsize_t expected = unchangedChunkBytes(creation, stored.filterMask, bytes);
            if (stored.stored && expected != 0 && stored.bytes != expected) {
                wrong.found = true;
                wrong.storedBytes = qint64(stored.bytes);
                wrong.expectedBytes = qint64(expected);
                return wrong;
            }
        }
    }
    return wrong;
}

herr_t findChecksumMismatch(unsigned, const H5E_error2_t *error, void *found)
{
    if (error->maj_num == H5E_STORAGE && error->min_num == H5E_READERROR && error->desc
        && std::strstr(error->desc, "checksum"))
        *static_cast<bool *>(found) = true;
    return 0;
}

// Whether the library's last failure was a chunk whose checksum did not match.
bool checksumMismatchReported()
{
    bool found = false;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, findChecksumMismatch, &found);
    return found;
}

herr_t collectName(hid_t, const char *name, const H5L_info_t *, void *names)
{
    static_cast<QList<QByteArray> *>(names)->append(QByteArray(name));
    return 0;
}

template<typename T>
QVector<QVector<T>> toRows(const std::vector<T> &flat, int rows, int columns)
{
    QVector<QVector<T>> result(rows);
    for (int i = 0; i < rows; ++i) {
        QVector<T> &row = result[i];
        row.resize(columns);
        std::copy_n(flat.data() + qint64(i) * columns, columns, row.data());
    }
    return result;
}

}

struct Hdf5FileReader::Handles
{
    H5::H5File file;
    H5::Group group;
    // By slot: the samples, then the digital lines.
    H5::DataSet dataSets[2];
    // Their creation lists, asked for once: the library copies the whole
    // list on every request.
    H5::DSetCreatPropList creations[2];
};

Hdf5FileReader::Hdf5FileReader()
    : handles(std::make_unique<Handles>())
{
}

Hdf5FileReader::~Hdf5FileReader() = default;

// A link to another file could pull that file's data into a document, or lead
// to a pipe whose open never returns. Without its link class the library
// refuses every such traversal, soft links through one included.
void Hdf5FileReader::refuseLinksToOtherFiles()
{
    if (H5Lis_registered(H5L_TYPE_EXTERNAL) > 0)
        H5Lunregister(H5L_TYPE_EXTERNAL);
}

void Hdf5FileReader::refuseFilterPlugins()
{
    H5PLset_loading_state(0);
}

void Hdf5FileReader::clearFailures()
{
    errorText.clear();
    failures = 0;
    signature = false;
}

void Hdf5FileReader::openFile(const QString &path)
{
    clearFailures();
    // Only a regular file is opened: the open of a pipe waits for a writer for
    // ever, and folders and devices hold no recording. A link to a regular
    // file is followed. Nothing here opens the file.
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isFile()) {
        fail(QLatin1String("Error: not a regular file: ") + path);
        return;
    }
    if (info.exists() && !info.isReadable()) {
        fail(QLatin1String("Error: the file cannot be read: ") + path);
        return;
    }

    const QByteArray name = path.toUtf8();
    if (name.endsWith(".h5")) {
        try {
            signature = H5::H5File::isHdf5(name.constData());
        } catch (const H5::Exception &) {
            // A file that cannot be tested is no HDF5 file to us.
        }
    }
    if (!signature) {
        fail(notHdf5Text(path));
        return;
    }
    openWith(name, H5P_DEFAULT);
}

void Hdf5FileReader::openFile(const QString &path, int descriptor, WorkerFiles::InputProblem problem)
{
    clearFailures();
    switch (problem) {
    case WorkerFiles::InputProblem::NotRegular:
        fail(QLatin1String("Error: not a regular file: ") + path);
        return;
    case WorkerFiles::InputProblem::Unreadable:
        fail(QLatin1String("Error: the file cannot be read: ") + path);
        return;
    case WorkerFiles::InputProblem::Missing:
        fail(notHdf5Text(path));
        return;
    case WorkerFiles::InputProblem::None:
        break;
    }
    const QByteArray name = path.toUtf8();
    signature = name.endsWith(".h5") && hasSignature(descriptor);
    if (!signature) {
        fail(notHdf5Text(path));
        return;
    }
    const hid_t accessList = DescriptorFileDriver::accessList(descriptor);
    if (accessList < 0) {
        fail(QLatin1String("Error: the file cannot be read: ") + path);
        return;
    }
    openWith(name, accessList);
    H5Pclose(accessList);
}

void Hdf5FileReader::openWith(const QByteArray &name, qint64 accessList)
{
    try {
        H5::FileAccPropList access = accessList == H5P_DEFAULT ? H5::FileAccPropList::DEFAULT
                                                               : H5::FileAccPropList(hid_t(accessList));
        handles->file.openFile(name.constData(), H5F_ACC_RDONLY, access);
    } catch (const H5::Exception &exception) {
        fail(libraryFailure(exception));
    }
}

// Runs one library step. A library failure or an allocation that cannot be
// met becomes the failure text, and the step's result is then the empty one.
template<typename Step>
auto Hdf5FileReader::guarded(const QString &name, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const H5::Exception &exception) {
        fail(libraryFailure(exception));
    } catch (const std::bad_alloc &) {
        fail(QLatin1String("Error: not enough memory to read - ") + name);
    }
    return decltype(step())();
}

void Hdf5FileReader::closeFile()
{
    guarded(QString(), [this] { handles->file.close(); });
}

void Hdf5FileReader::openGroup(const QString &groupPath)
{
    guarded(groupPath, [&] {
        const QByteArray path = groupPath.toUtf8();
        if (reach(handles->file, path) == Reach::OtherFile) {
            refuse(otherFileText(groupPath));
            return;
        }
        const H5::Group group = handles->file.openGroup(path.constData());
        // Releases the group held before and takes a reference of its own.
        handles->group.setId(group.getId());
    });
}

void Hdf5FileReader::closeGroup()
{
    guarded(QString(), [this] { handles->group.close(); });
}

H5::DataSet &Hdf5FileReader::current(Slot slot)
{
    return handles->dataSets[int(slot)];
}

H5::DSetCreatPropList &Hdf5FileReader::creationOf(Slot slot)
{
    return handles->creations[int(slot)];
}

void Hdf5FileReader::openDataSet(const QString &groupName, const QString &dataSetName)
{
    openDataSet(groupName.toUtf8(), dataSetName);
}

void Hdf5FileReader::openDataSet(const QByteArray &groupName, const QString &dataSetName, Slot slot)
{
    const QString name = QString::fromUtf8(groupName) + QLatin1Char('/') + dataSetName;
    guarded(name, [&] {
        const QByteArray dataSet = dataSetName.toUtf8();
        if (reach(handles->group, groupName + '/' + dataSet) == Reach::OtherFile) {
            refuse(otherFileText(name));
            return;
        }
        const H5::Group group = handles->group.openGroup(groupName.constData());
        const H5::DataSet opened = group.openDataSet(dataSet.constData());
        const H5::DSetCreatPropList creation = opened.getCreatePlist();
        if (storedOutside(creation)) {
            refuse(storedOutsideText(name));
            return;
        }
        current(slot).setId(withWholeChunkCache(group, dataSet, opened, creation).getId());
        creationOf(slot).setId(creation.getId());
        currentNames[int(slot)] = name;
    });
}

void Hdf5FileReader::closeDataSet(Slot slot)
{
    guarded(QString(), [&] {
        current(slot).close();
        creationOf(slot).close();
    });
}

bool Hdf5FileReader::exists(const QString &name)
{
    // A link to another file counts: the read of it then names the link,
    // which tells more than a name that was not found.
    return reach(handles->group, name.toUtf8()) != Reach::Missing;
}

bool Hdf5FileReader::openNamedDataSet(const QString &name, StoredKind wanted, H5::DataSet &dataSet)
{
    const Reach found = reach(handles->group, name.toUtf8());
    if (found == Reach::OtherFile) {
        refuse(otherFileText(name));
        return false;
    }
    if (found == Reach::Missing) {
        fail(QLatin1String("Error: dataSet not found - ") + name);
        return false;
    }
    dataSet = handles->group.openDataSet(name.toUtf8().constData());
    const H5::DSetCreatPropList creation = dataSet.getCreatePlist();
    if (storedOutside(creation)) {
        refuse(storedOutsideText(name));
        return false;
    }
    const H5T_class_t stored = dataSet.getTypeClass();
    const bool numeric = stored == H5T_FLOAT || stored == H5T_INTEGER;
    if (wanted == StoredKind::Text && stored != H5T_STRING) {
        fail(QLatin1String("Error: dataSet is not a string - ") + name);
        return false;
    }
    if (wanted == StoredKind::Number && !numeric) {
        fail(QLatin1String("Error: dataSet is not numeric - ") + name);
        return false;
    }
    const QString filter = foreignFilter(creation);
    if (!filter.isEmpty()) {
        refuse(foreignFilterText(filter, name));
        return false;
    }
    const QString damage = layoutDamage(dataSet, creation);
    if (!damage.isEmpty()) {
        refuse(QLatin1String("Error: dataSet is damaged: ") + damage + QLatin1String(" - ") + name);
        return false;
    }
    // The library converts through a buffer of at least one stored element.
    if (wanted == StoredKind::Number && dataSet.getDataType().getSize() > size_t(MaxNumberBytes)) {
        refuse(tooLargeText(name));
        return false;
    }
    BoundedDeflate::expectChunkBytes(qint64(inflatedChunkBytes(dataSet, creation)));
    return true;
}

double Hdf5FileReader::readDouble(const QString &name)
{
    return guarded(name, [&] {
        H5::DataSet dataSet;
        if (!openNamedDataSet(name, StoredKind::Number, dataSet))
            return 0.0;
        const Extent extent = extentOf(dataSet);
        if (extent.points > 1) {
            fail(QLatin1String("Error: dataSet holds more than one value - ") + name);
            return 0.0;
        }
        double value = 0.0;
        if (extent.points == 1)
            dataSet.read(&value, H5::PredType::NATIVE_DOUBLE);
        return value;
    });
}

QVector<double> Hdf5FileReader::readDoubleVector(const QString &name)
{
    return guarded(name, [&]() -> QVector<double> {
        H5::DataSet dataSet;
        if (!openNamedDataSet(name, StoredKind::Number, dataSet))
            return {};
        const Extent extent = extentOf(dataSet);
        for (int i = 1; i < extent.rank; ++i) {
            if (extent.dims[i] != 1) {
                fail(QLatin1String("Error: dataSet contains multidimensional array - ") + name);
                return {};
            }
        }
        // A scalar counts as a vector of its one value.
        const hsize_t count = extent.rank == 0 ? extent.points : extent.dims[0];
        if (count > hsize_t(MaxEntries)) {
            refuse(tooLargeText(name));
            return {};
        }
        QVector<double> values(int(count), 0.0);
        if (count > 0)
            dataSet.read(values.data(), H5::PredType::NATIVE_DOUBLE);
        return values;
    });
}

QVector<QVector<double>> Hdf5FileReader::readDoubleMatrix(const QString &name)
{
    return guarded(name, [&]() -> QVector<QVector<double>> {
        H5::DataSet dataSet;
        if (!openNamedDataSet(name, StoredKind::Number, dataSet))
            return {};
        const Extent extent = extentOf(dataSet);
        if (extent.rank != 2) {
            fail(QLatin1String("Error: dataSet is not two dimensional - ") + name);
            return {};
        }
        const hsize_t rows = extent.dims[0];
        const hsize_t columns = extent.dims[1];
        if (rows > hsize_t(MaxEntries)) {
            refuse(tooLargeText(name));
            return {};
        }
        if (columns > hsize_t(MaxCoefficients)) {
            refuse(QStringLiteral("Error: more than %1 scaling coefficients per channel - ")
                 .arg(MaxCoefficients) + name);
            return {};
        }
        std::vector<double> flat(rows * columns, 0.0);
        if (!flat.empty())
            dataSet.read(flat.data(), H5::PredType::NATIVE_DOUBLE);
        return toRows(flat, int(rows), int(columns));
    });
}

QString Hdf5FileReader::readString(const QString &name)
{
    return guarded(name, [&]() -> QString {
        H5::DataSet dataSet;
        if (!openNamedDataSet(name, StoredKind::Text, dataSet))
            return {};
        const H5::StrType type = dataSet.getStrType();
        const Extent extent = extentOf(dataSet);
        if (extent.points == 0)
            return {};
        if (!stringsFit(type, extent.points)) {
            refuse(tooLargeText(name));
            return {};
        }
        if (type.isVariableStr()) {
            VariableStrings strings(dataSet, type.getCset(), extent.points);
            strings.read();
            return strings.at(0);
        }
        const std::vector<char> bytes = readFixedStrings(dataSet, type, extent.points);
        return decode(bytes.data(), bytes.size());
    });
}

QStringList Hdf5FileReader::readStringList(const QString &name)
{
    return guarded(name, [&]() -> QStringList {
        H5::DataSet dataSet;
        if (!openNamedDataSet(name, StoredKind::Text, dataSet))
            return {};
        const H5::StrType type = dataSet.getStrType();
        const Extent extent = extentOf(dataSet);
        if (extent.rank != 1) {
            fail(QLatin1String("Error: strings should be one dimensional"));
            return {};
        }
        const hsize_t count = extent.dims[0];
        if (count == 0)
            return {};
        if (!stringsFit(type, count)) {
            refuse(tooLargeText(name));
            return {};
        }
        QStringList entries;
        entries.reserve(int(count));
        if (type.isVariableStr()) {
            VariableStrings strings(dataSet, type.getCset(), count);
            strings.read();
            for (size_t i = 0; i < count; ++i)
                entries.append(strings.at(i));
            return entries;
        }
        const std::vector<char> bytes = readFixedStrings(dataSet, type, count);
        const size_t elementSize = type.getSize();
        for (size_t i = 0; i < count; ++i)
            entries.append(decode(bytes.data() + i * elementSize, elementSize));
        return entries;
    });
}

// The library's own space status compares stored bytes with the data set's
// size, which compressed or edge chunks never match; chunks are counted
// instead.
Hdf5FileReader::Storage Hdf5FileReader::currentStorage(Slot slot)
{
    return guarded(QString(), [&] {
        const H5::DataSet &dataSet = current(slot);
        const H5::DSetCreatPropList &creation = creationOf(slot);
        if (creation.getLayout() != H5D_CHUNKED) {
            H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
            dataSet.getSpaceStatus(status);
            return status == H5D_SPACE_STATUS_NOT_ALLOCATED ? Storage::None : Storage::Complete;
        }
        const Extent extent = extentOf(dataSet);
        hsize_t chunk[H5S_MAX_RANK] = {};
        creation.getChunk(extent.rank, chunk);
        hsize_t expected = 1;
        for (int i = 0; i < extent.rank; ++i)
            expected *= (extent.dims[i] + chunk[i] - 1) / qMax<hsize_t>(chunk[i], 1);
        const hsize_t stored = storedChunks(dataSet);
        if (stored == 0)
            return expected == 0 ? Storage::Complete : Storage::None;
        return stored < expected ? Storage::Partial : Storage::Complete;
    });
}

QVector<qint64> Hdf5FileReader::currentDimensions(Slot slot)
{
    return guarded(QString(), [&]() -> QVector<qint64> {
        const Extent extent = extentOf(current(slot));
        if (extent.beyondMaximum()) {
            fail(QLatin1String("Error: Sweep data is damaged: its dimensions exceed their maximum - ")
                 + currentNames[int(slot)]);
            return {};
        }
        QVector<qint64> dimensions;
        for (int i = 0; i < extent.rank; ++i) {
            if (extent.dims[i] > hsize_t(std::numeric_limits<qint64>::max())) {
                refuse(tooLargeText(currentNames[int(slot)]));
                return {};
            }
            dimensions.append(qint64(extent.dims[i]));
        }
        return dimensions;
    });
}

int Hdf5FileReader::objectCount()
{
    return guarded(QString(), [this] {
        const hsize_t count = handles->group.getNumObjs();
        if (count > MaxCount) {
            fail(QLatin1String("Error: group holds too many objects"));
            return 0;
        }
        return int(count);
    });
}

QString Hdf5FileReader::objectName(int index)
{
    return guarded(QString(), [&] {
        // Counts in increasing order of the name index, so names come sorted.
        return QString::fromStdString(handles->group.getObjnameByIdx(hsize_t(qint64(index))));
    });
}

bool Hdf5FileReader::hasError() const
{
    return !errorText.isEmpty();
}

QString Hdf5FileReader::lastError() const
{
    return errorText;
}

int Hdf5FileReader::failureCount() const
{
    return failures;
}

void Hdf5FileReader::fail(const QString &text)
{
    errorText = text;
    refused = false;
    ++failures;
}

void Hdf5FileReader::refuse(const QString &text)
{
    fail(text);
    refused = true;
}

bool Hdf5FileReader::lastErrorIsRefusal() const
{
    return refused;
}

bool Hdf5FileReader::checkInt16Samples()
{
    const int failuresBefore = failures;
    guarded(QLatin1String("sweep data"), [&] {
        const QString problem = int16SamplesProblem(current(Slot::Samples));
        if (!problem.isEmpty())
            fail(problem);
    });
    return failures == failuresBefore;
}

Hdf5FileReader::IntegerType Hdf5FileReader::currentIntegerType(Slot slot)
{
    return guarded(QString(), [&] {
        IntegerType integer;
        const H5::DataSet &dataSet = current(slot);
        if (dataSet.getTypeClass() != H5T_INTEGER)
            return integer;
        const H5::IntType type = dataSet.getIntType();
        integer.bytes = int(qMin<size_t>(type.getSize(), size_t(std::numeric_limits<int>::max())));
        integer.isSigned = type.getSign() != H5T_SGN_NONE;
        return integer;
    });
}

QVector<qint64> Hdf5FileReader::currentChunkDimensions(Slot slot)
{
    return guarded(QString(), [&]() -> QVector<qint64> {
        const H5::DSetCreatPropList &creation = creationOf(slot);
        if (creation.getLayout() != H5D_CHUNKED)
            return {};
        hsize_t chunk[H5S_MAX_RANK] = {};
        const int rank = creation.getChunk(H5S_MAX_RANK, chunk);
        QVector<qint64> dimensions;
        for (int i = 0; i < rank; ++i)
            dimensions.append(qint64(chunk[i]));
        return dimensions;
    });
}

qint64 Hdf5FileReader::currentChunkBytes(Slot slot)
{
    return guarded(QString(), [&] {
        return qint64(qMin(chunkBytes(current(slot), creationOf(slot)), hsize_t(std::numeric_limits<qint64>::max())));
    });
}

QString Hdf5FileReader::currentForeignFilter(Slot slot)
{
    return guarded(QString(), [&] { return foreignFilter(creationOf(slot)); });
}

QString Hdf5FileReader::currentLayoutDamage(Slot slot)
{
    return guarded(QString(), [&] { return layoutDamage(current(slot), creationOf(slot)); });
}

Hdf5FileReader::WrongSizedChunk Hdf5FileReader::currentWrongSizedChunk(Slot slot)
{
    return guarded(QString(), [&] { return wrongSizedChunk(current(slot), creationOf(slot)); });
}

bool Hdf5FileReader::readInt16Block(qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                                    qint64 columnCount, qint16 *out, Slot slot)
{
    return readBlock(slot, firstRow, rowCount, firstColumn, columnCount, Element::Int16, out);
}

bool Hdf5FileReader::readUInt32Block(qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                                     qint64 columnCount, quint32 *out, Slot slot)
{
    return readBlock(slot, firstRow, rowCount, firstColumn, columnCount, Element::UInt32, out);
}

bool Hdf5FileReader::readBlock(Slot slot, qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                               qint64 columnCount, Element element, void *out)
{
    const int failuresBefore = failures;
    const QString &name = currentNames[int(slot)];
    bool checksumFailed = false;
    guarded(name, [&] {
        if (firstRow < 0 || rowCount < 0 || firstColumn < 0 || columnCount < 0) {
            fail(QLatin1String("Error: Sweep block outside the sweep"));
            return;
        }
        H5::DataSet &dataSet = current(slot);
        BoundedDeflate::expectChunkBytes(qint64(inflatedChunkBytes(dataSet, creationOf(slot))));
        // The library converts the byte order and the width.
        const hsize_t count[2] = {hsize_t(rowCount), hsize_t(columnCount)};
        const hsize_t offset[2] = {hsize_t(firstRow), hsize_t(firstColumn)};
        H5::DataSpace fileSpace = dataSet.getSpace();
        fileSpace.selectHyperslab(H5S_SELECT_SET, count, offset);
        const H5::DataSpace memorySpace(2, count);
        try {
            dataSet.read(out, element == Element::Int16 ? H5::PredType::NATIVE_INT16 : H5::PredType::NATIVE_UINT32,
                         memorySpace, fileSpace);
        } catch (const H5::Exception &) {
            // Looked at before anything else calls the library, which
            // clears its error stack.
            checksumFailed = checksumMismatchReported();
            throw;
        }
    });
    // The library tells only that its read failed; the filter knows why.
    QString damage = BoundedDeflate::takeDamage();
    if (checksumFailed)
        damage = QStringLiteral("checksum does not match");
    if (failures != failuresBefore && !damage.isEmpty())
        errorText = QLatin1String("Error: Sweep data is damaged: ") + damage + QLatin1String(" - ") + name;
    return failures == failuresBefore;
}

QList<QByteArray> Hdf5FileReader::storedObjectNames()
{
    return guarded(QString(), [this] {
        QList<QByteArray> names;
        hsize_t index = 0;
        if (H5Literate(handles->group.getId(), H5_INDEX_NAME, H5_ITER_INC, &index, collectName,
                       &names) < 0)
            throw H5::GroupIException("H5Literate", "cannot list the group");
        return names;
    });
}

quint64 Hdf5FileReader::currentObjectAddress(Slot slot)
{
    return guarded(QString(), [&]() -> quint64 {
        H5O_info_t info;
        if (H5Oget_info2(current(slot).getId(), &info, H5O_INFO_BASIC) < 0)
            throw H5::DataSetIException("H5Oget_info2", "cannot find the data set's address");
        return quint64(info.addr);
    });
}

Hdf5FileReader::MissingChunks Hdf5FileReader::currentMissingChunks(Slot slot)
{
    return guarded(QString(), [&] {
        MissingChunks result;
        const H5::DataSet &dataSet = current(slot);
        const H5::DSetCreatPropList &creation = creationOf(slot);
        const Extent extent = extentOf(dataSet);
        if (creation.getLayout() != H5D_CHUNKED || extent.rank != 2)
            return result;
        hsize_t chunk[2] = {};
        creation.getChunk(2, chunk);
        const hsize_t rowBands = (extent.dims[0] + chunk[0] - 1) / qMax<hsize_t>(chunk[0], 1);
        const hsize_t scanBands = (extent.dims[1] + chunk[1] - 1) / qMax<hsize_t>(chunk[1], 1);
        const hsize_t most = hsize_t(std::numeric_limits<qint64>::max());
        const hsize_t expected = scanBands != 0 && rowBands > most / scanBands ? most : rowBands * scanBands;
        const hsize_t stored = storedChunks(dataSet);
        result.expected = qint64(expected);
        result.missing = qint64(expected - qMin(stored, expected));
        // Each band of rows is looked at once, and only when that can explain
        // every missing chunk.
        if (result.missing == 0 || scanBands < 2 || hsize_t(result.missing) > rowBands
            || rowBands > hsize_t(MaxEntries))
            return result;
        hsize_t storedInLastBand = 0;
        for (hsize_t band = 0; band < rowBands; ++band) {
            const hsize_t offset[2] = {band * chunk[0], (scanBands - 1) * chunk[1]};
            if (storedChunk(dataSet, offset).stored)
                ++storedInLastBand;
        }
        result.onlyInLastBand = storedInLastBand + hsize_t(result.missing) == rowBands;
        return result;
    });
}

qint64 Hdf5FileReader::currentFillValue(Slot slot)
{
    return guarded(QString(), [&] {
        const H5::DSetCreatPropList &creation = creationOf(slot);
        qint64 value = 0;
        creation.getFillValue(H5::PredType::NATIVE_INT64, &value);
        return value;
    });
}

void Hdf5FileReader::openDataSetHere(const QByteArray &name)
{
    guarded(QString::fromUtf8(name), [&] {
        if (reach(handles->group, name) == Reach::OtherFile) {
            refuse(otherFileText(QString::fromUtf8(name)));
            return;
        }
        const H5::DataSet opened = handles->group.openDataSet(name.constData());
        const H5::DSetCreatPropList creation = opened.getCreatePlist();
        if (storedOutside(creation)) {
            refuse(storedOutsideText(QString::fromUtf8(name)));
            return;
        }
        current(Slot::Samples).setId(opened.getId());
        creationOf(Slot::Samples).setId(creation.getId());
        currentNames[int(Slot::Samples)] = QString::fromUtf8(name);
    });
}

// A link is no data set, and an object whose kind cannot be told (a damaged
// one) neither: only a trial layout's own sweeps are looked at this way.
bool Hdf5FileReader::objectIsDataSet(const QByteArray &name)
{
    try {
        return handles->group.getLinkInfo(name.constData()).type == H5L_TYPE_HARD
                && handles->group.childObjType(name.constData()) == H5O_TYPE_DATASET;
    } catch (const H5::Exception &) {
        return false;
    }
}
