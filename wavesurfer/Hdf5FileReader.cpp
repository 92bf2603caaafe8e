// The reader's handles, the guard around each library step, the opening of
// files, groups and data sets, and the block reads of a sweep.
#include "wavesurfer/Hdf5FileReader.h"

#include "wavesurfer/BoundedDeflate.h"
#include "platform/DescriptorFileDriver.h"
#include "wavesurfer/Hdf5Internal.h"

#include <QFileInfo>

#include <cstring>
#include <limits>

using namespace Hdf5Internal;

namespace {

const hsize_t MaxCount = hsize_t(std::numeric_limits<int>::max());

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

// What keeps a data set from being read as 16-bit signed samples, or None.
// A chunked data set larger than its maximum would pass for one stored only
// in part, and be read to any length in zeros.
Hdf5FileReader::FailureKind int16SamplesProblem(OpenDataSet &dataSet)
{
    using Kind = Hdf5FileReader::FailureKind;
    if (dataSet.typeClass() != H5T_INTEGER)
        return Kind::NotInteger;
    if (dataSet.typeSize() != sizeof(qint16))
        return Kind::NotInt16;
    // Taken as signed, 40000 would become -25536.
    if (!dataSet.isSigned())
        return Kind::UnsignedInt16;
    const Extent &extent = dataSet.extent();
    if (extent.rank != 2)
        return Kind::NotTwoDimensional;
    if (extent.beyondMaximum())
        return Kind::BeyondMaximum;
    return Kind::None;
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

} // namespace

namespace Hdf5Internal {

QString libraryFailure(const H5::Exception &exception)
{
    return QLatin1String("Error: ") + QString::fromStdString(exception.getFuncName())
            + QLatin1String(": ") + QString::fromStdString(exception.getDetailMsg());
}

// How far a path leads inside the file, one link at a time. The walk stops
// at a link to another file: such links are never followed. A path without
// a name in it leads nowhere. An open walks no path first: with the class of
// such links unregistered, it fails on one, and only then is the path walked
// to say why, a lookup a step that an open that succeeds does not pay.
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
bool storedOutside(OpenDataSet &dataSet)
{
    return dataSet.layout() == H5D_VIRTUAL || dataSet.creation.externalCount() > 0;
}

QString storedOutsideText(const QString &name)
{
    return QLatin1String("Error: dataSet is stored outside the file - ") + name;
}

// The element count is worked out here, stopping at the largest count, so
// that declared dimensions whose product overflows cannot pass for few.
SpaceOf::SpaceOf(const H5::DataSet &dataSet)
    : id(H5Dget_space(dataSet.getId()))
{
    if (id < 0)
        throw H5::DataSetIException("DataSet::getSpace", "H5Dget_space failed");
}

TypeOf::TypeOf(const H5::DataSet &dataSet)
    : id(H5Dget_type(dataSet.getId()))
{
    if (id < 0)
        throw H5::DataTypeIException("DataSet::getDataType", "H5Dget_type failed");
}

H5T_class_t TypeOf::typeClass() const
{
    const H5T_class_t typeClass = H5Tget_class(id);
    if (typeClass == H5T_NO_CLASS)
        throw H5::DataTypeIException("DataType::getClass", "H5Tget_class returns H5T_NO_CLASS");
    return typeClass;
}

size_t TypeOf::size() const
{
    const size_t size = H5Tget_size(id);
    if (size == 0)
        throw H5::DataTypeIException("DataType::getSize", "H5Tget_size returns invalid datatype size");
    return size;
}

bool TypeOf::isSigned() const
{
    const H5T_sign_t sign = H5Tget_sign(id);
    if (sign == H5T_SGN_ERROR)
        throw H5::DataTypeIException("IntType::getSign", "H5Tget_sign failed - returned H5T_SGN_ERROR for the sign type");
    return sign != H5T_SGN_NONE;
}

CreationOf::CreationOf(const H5::DataSet &dataSet)
    : id(H5Dget_create_plist(dataSet.getId()))
{
    if (id < 0)
        throw H5::DataSetIException("DataSet::getCreatePlist", "H5Dget_create_plist failed");
}

H5D_layout_t CreationOf::layout() const
{
    const H5D_layout_t layout = H5Pget_layout(id);
    if (layout == H5D_LAYOUT_ERROR)
        throw H5::PropListIException("DSetCreatPropList::getLayout", "H5Pget_layout returns H5D_LAYOUT_ERROR");
    return layout;
}

int CreationOf::chunk(int rank, hsize_t *dims) const
{
    const int chunkRank = H5Pget_chunk(id, rank, dims);
    if (chunkRank < 0)
        throw H5::PropListIException("DSetCreatPropList::getChunk", "H5Pget_chunk returns negative chunk size");
    return chunkRank;
}

int CreationOf::filterCount() const
{
    const int count = H5Pget_nfilters(id);
    if (count < 0)
        throw H5::PropListIException("DSetCreatPropList::getNfilters",
                                     "H5Pget_nfilters returned negative number of filters");
    return count;
}

H5Z_filter_t CreationOf::filter(int i, char *name, size_t nameSize) const
{
    unsigned flags = 0;
    size_t valueCount = 0;
    unsigned filterConfig = 0;
    const H5Z_filter_t filter = H5Pget_filter2(id, unsigned(i), &flags, &valueCount, nullptr, nameSize, name,
                                               &filterConfig);
    if (filter == H5Z_FILTER_ERROR)
        throw H5::PropListIException("DSetCreatPropList::getFilter", "H5Pget_filter2 returned H5Z_FILTER_ERROR");
    return filter;
}

int CreationOf::externalCount() const
{
    const int count = H5Pget_external_count(id);
    if (count < 0)
        throw H5::PropListIException("DSetCreatPropList::getExternalCount",
                                     "H5Pget_external_count returns negative number of external files");
    return count;
}

void CreationOf::fillValue(hid_t type, void *value) const
{
    if (H5Pget_fill_value(id, type, value) < 0)
        throw H5::PropListIException("DSetCreatPropList::getFillValue", "H5Pget_fill_value failed");
}

OpenDataSet::OpenDataSet(const H5::Group &group, const QByteArray &name, const QString &shownName)
    : dataSet(group.openDataSet(name.constData())), creation(dataSet), name(shownName)
{
}

H5D_layout_t OpenDataSet::layout()
{
    return known(knownLayout, [this] { return creation.layout(); });
}

const ChunkShape &OpenDataSet::chunk()
{
    return known(knownChunk, [this] {
        ChunkShape shape;
        if (layout() == H5D_CHUNKED)
            shape.rank = creation.chunk(H5S_MAX_RANK, shape.dims);
        return shape;
    });
}

const Extent &OpenDataSet::extent()
{
    return known(knownExtent, [this] { return extentOf(dataSet); });
}

hid_t OpenDataSet::type()
{
    if (!knownType)
        knownType.emplace(dataSet);
    return knownType->id;
}

H5T_class_t OpenDataSet::typeClass()
{
    return known(knownTypeClass, [this] { type(); return knownType->typeClass(); });
}

size_t OpenDataSet::typeSize()
{
    return known(knownTypeSize, [this] { type(); return knownType->size(); });
}

bool OpenDataSet::isSigned()
{
    return known(knownSigned, [this] { type(); return knownType->isSigned(); });
}

int OpenDataSet::filterCount()
{
    return known(knownFilterCount, [this] { return creation.filterCount(); });
}

H5Z_filter_t OpenDataSet::filter(int i)
{
    if (i < 0 || i >= H5Z_MAX_NFILTERS)
        return creation.filter(i);
    return known(knownFilters[i], [&] { return creation.filter(i); });
}

hsize_t OpenDataSet::storageSize()
{
    return known(knownStorageSize, [this] { return dataSet.getStorageSize(); });
}

Extent extentOf(const H5::DataSet &dataSet)
{
    const SpaceOf space(dataSet);
    Extent extent;
    // A space of a rank above the most is refused as damaged by the library.
    extent.rank = H5Sget_simple_extent_dims(space.id, extent.dims, extent.maxDims);
    if (extent.rank < 0)
        throw H5::DataSpaceIException("DataSpace::getSimpleExtentNdims",
                                      "H5Sget_simple_extent_ndims returns negative value for dimensionality of the dataspace");
    const hsize_t most = std::numeric_limits<hsize_t>::max();
    extent.points = 1;
    for (int i = 0; i < extent.rank; ++i) {
        const hsize_t dim = extent.dims[i];
        extent.points = dim != 0 && extent.points > most / dim ? most : extent.points * dim;
    }
    return extent;
}

QString tooLargeText(const QString &name)
{
    return QLatin1String("Error: dataSet is too large - ") + name;
}

} // namespace Hdf5Internal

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
    failure = Failure();
    failures = 0;
    signature = false;
}

void Hdf5FileReader::openFile(const QString &path, Contents contents)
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
    if (contents == Contents::Read) {
        try {
            signature = H5::H5File::isHdf5(name.constData());
        } catch (const H5::Exception &) {
            // A file that cannot be tested is no HDF5 file to us.
        }
    }
    if (!signature) {
        fail(FailureKind::NotHdf5, path);
        return;
    }
    openWith(name, H5P_DEFAULT);
}

void Hdf5FileReader::openFile(const QString &path, int descriptor, WorkerFiles::InputProblem problem,
                              Contents contents)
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
        fail(FailureKind::NotHdf5, path);
        return;
    case WorkerFiles::InputProblem::None:
        break;
    }
    const QByteArray name = path.toUtf8();
    signature = contents == Contents::Read && hasSignature(descriptor);
    if (!signature) {
        fail(FailureKind::NotHdf5, path);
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
    // Opens rely on it, in whatever process reads.
    refuseLinksToOtherFiles();
    closeAside();
    handles->dataBytesKnown = false;
    try {
        H5::FileAccPropList access = accessList == H5P_DEFAULT ? H5::FileAccPropList::DEFAULT
                                                               : H5::FileAccPropList(hid_t(accessList));
        handles->file.openFile(name.constData(), H5F_ACC_RDONLY, access);
    } catch (const H5::Exception &exception) {
        fail(libraryFailure(exception));
    }
}

void Hdf5FileReader::closeFile()
{
    closeAside();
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

OpenDataSet &Hdf5FileReader::current(Slot slot)
{
    return *handles->current[int(slot)];
}

void Hdf5FileReader::openDataSet(const QString &groupName, const QString &dataSetName)
{
    openDataSet(groupName.toUtf8(), dataSetName);
}

void Hdf5FileReader::openDataSet(const QByteArray &groupName, const QString &dataSetName, Slot slot)
{
    const QString name = QString::fromUtf8(groupName) + QLatin1Char('/') + dataSetName;
    const QByteArray dataSet = dataSetName.toUtf8();
    guarded(name, [&] {
        try {
            const H5::Group group = handles->group.openGroup(groupName.constData());
            auto opened = std::make_unique<OpenDataSet>(group, dataSet, name);
            if (storedOutside(*opened)) {
                refuse(storedOutsideText(name));
                return;
            }
            useWholeChunkCache(group, dataSet, *opened);
            handles->current[int(slot)] = std::move(opened);
        } catch (const H5::Exception &) {
            if (reach(handles->group, groupName + '/' + dataSet) != Reach::OtherFile)
                throw;
            refuse(otherFileText(name));
        }
    });
}

void Hdf5FileReader::closeDataSet(Slot slot)
{
    guarded(QString(), [&] { handles->current[int(slot)] = std::make_unique<OpenDataSet>(); });
}

void Hdf5FileReader::setAside(int key, Slot slot)
{
    guarded(QString(), [&] {
        handles->aside[key] = std::move(handles->current[int(slot)]);
        handles->current[int(slot)] = std::make_unique<OpenDataSet>();
    });
}

bool Hdf5FileReader::takeAside(int key, Slot slot)
{
    const auto found = handles->aside.find(key);
    if (found == handles->aside.end())
        return false;
    return guarded(QString(), [&] {
        handles->current[int(slot)] = std::move(found->second);
        handles->aside.erase(found);
        return true;
    });
}

void Hdf5FileReader::closeAside()
{
    guarded(QString(), [this] { handles->aside.clear(); });
}

QVector<qint64> Hdf5FileReader::currentDimensions(Slot slot)
{
    return guarded(QString(), [&]() -> QVector<qint64> {
        OpenDataSet &dataSet = current(slot);
        const Extent &extent = dataSet.extent();
        if (extent.beyondMaximum()) {
            fail(FailureKind::BeyondMaximum, dataSet.name);
            return {};
        }
        QVector<qint64> dimensions;
        for (int i = 0; i < extent.rank; ++i) {
            if (extent.dims[i] > hsize_t(std::numeric_limits<qint64>::max())) {
                refuse(tooLargeText(dataSet.name));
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
    return failure.kind != FailureKind::None;
}

QString Hdf5FileReader::lastError() const
{
    return failure.kind == FailureKind::Described ? failure.detail : QString();
}

int Hdf5FileReader::failureCount() const
{
    return failures;
}

void Hdf5FileReader::fail(const QString &text)
{
    fail(FailureKind::Described, QString(), text);
}

void Hdf5FileReader::fail(FailureKind kind, const QString &subject, const QString &detail)
{
    failure = {kind, subject, detail};
    refused = false;
    ++failures;
}

void Hdf5FileReader::refuse(const QString &text)
{
    fail(text);
    refused = true;
}

void Hdf5FileReader::refuse(FailureKind kind, const QString &subject, const QString &detail)
{
    fail(kind, subject, detail);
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
        const FailureKind problem = int16SamplesProblem(current(Slot::Samples));
        if (problem != FailureKind::None)
            fail(problem);
    });
    return failures == failuresBefore;
}

Hdf5FileReader::IntegerType Hdf5FileReader::currentIntegerType(Slot slot)
{
    return guarded(QString(), [&] {
        IntegerType integer;
        OpenDataSet &dataSet = current(slot);
        if (dataSet.typeClass() != H5T_INTEGER)
            return integer;
        integer.bytes = int(qMin<size_t>(dataSet.typeSize(), size_t(std::numeric_limits<int>::max())));
        integer.isSigned = dataSet.isSigned();
        return integer;
    });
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
    OpenDataSet &opened = current(slot);
    const QString &name = opened.name;
    bool checksumFailed = false;
    guarded(name, [&] {
        if (firstRow < 0 || rowCount < 0 || firstColumn < 0 || columnCount < 0) {
            fail(FailureKind::BlockOutside, name);
            return;
        }
        BoundedDeflate::expectChunkBytes(qint64(inflatedChunkBytes(opened)));
        H5::DataSet &dataSet = opened.dataSet;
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
        failure = {FailureKind::DamagedBlock, name, damage};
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
        if (H5Oget_info2(current(slot).dataSet.getId(), &info, H5O_INFO_BASIC) < 0)
            throw H5::DataSetIException("H5Oget_info2", "cannot find the data set's address");
        return quint64(info.addr);
    });
}

void Hdf5FileReader::openDataSetHere(const QByteArray &name)
{
    const QString shownName = QString::fromUtf8(name);
    guarded(shownName, [&] {
        std::unique_ptr<OpenDataSet> opened;
        try {
            opened = std::make_unique<OpenDataSet>(handles->group, name, shownName);
        } catch (const H5::Exception &) {
            if (reach(handles->group, name) != Reach::OtherFile)
                throw;
            refuse(otherFileText(shownName));
            return;
        }
        if (storedOutside(*opened)) {
            refuse(storedOutsideText(shownName));
            return;
        }
        handles->current[int(Slot::Samples)] = std::move(opened);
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
