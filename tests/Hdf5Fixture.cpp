/*
 * Writes HDF5 files for tests through the C library, over one file handle that lives from the
 * constructor to close(). Data sets of fixed size, whatever their element type, go through
 * write(), and those that can grow through createUnlimited(). The latter start without data and
 * are filled later by path, with appendInt16s(), int16Block() or rawChunk(), which open the data
 * set anew. A failed creation or write ends the process through require(), so callers get no error
 * to handle.
 */
#include "Hdf5Fixture.h"

#include <QByteArray>
#include <QtGlobal>

namespace {
// Fixtures that cannot be written make every later check meaningless: stop at once.
void require(bool ok, const char *what, const char *path)
{
    // qFatal does not return to the caller, so code after a require() can rely on the handle it
    // tested.
    if (!ok)
        qFatal("Hdf5Fixture: %s failed for %s", what, path);
}

hid_t makeSpace(const std::vector<hsize_t> &dims)
{
    // No dimensions means a single scalar value, not an empty data set. The null maximum below
    // fixes the size at dims.
    if (dims.empty())
        return H5Screate(H5S_SCALAR);
    return H5Screate_simple(int(dims.size()), dims.data(), nullptr);
}

// Links made with this list create the missing groups on their path, so "/a/b/c" works without
// calling group() for "/a" and "/a/b" first. The caller closes the list.
hid_t linkCreation()
{
    const hid_t properties = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(properties, 1);
    return properties;
}
}

Hdf5Fixture::Hdf5Fixture(const QString &path)
{
    const QByteArray name = path.toUtf8();
    // H5F_ACC_TRUNC replaces a file already at that path, so a fixture starts empty.
    file = H5Fcreate(name.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    require(file >= 0, "creating the file", name.constData());
}

Hdf5Fixture::~Hdf5Fixture()
{
    close();
}

// May be called before the destructor, so that a test can open the finished file elsewhere. The
// handle becomes -1, which makes a second call do nothing; the methods that add or read content
// need the file still open.
void Hdf5Fixture::close()
{
    if (file >= 0)
        H5Fclose(file);
    file = -1;
}

void Hdf5Fixture::group(const char *path)
{
    const hid_t links = linkCreation();
    const hid_t created = H5Gcreate2(file, path, links, H5P_DEFAULT, H5P_DEFAULT);
    require(created >= 0, "creating a group", path);
    H5Gclose(created);
    H5Pclose(links);
}

// The common path for data sets of fixed size. HDF5 converts from memType to fileType while
// writing, and data must hold as many elements as the product of dims, last dimension fastest. The
// creation list stays the caller's to close.
void Hdf5Fixture::write(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
                        hid_t memType, const void *data, hid_t creation)
{
    const hid_t space = makeSpace(dims);
    const hid_t links = linkCreation();
    const hid_t dataSet = H5Dcreate2(file, path, fileType, space, links, creation, H5P_DEFAULT);
    require(dataSet >= 0, "creating a data set", path);
    // Starting at 1 gives a scalar its one element, as no dimension multiplies it. Dimensions {2,
    // 3} give 6, and a zero among them gives 0, so the data set exists with nothing written.
    hsize_t count = 1;
    for (hsize_t dim : dims)
        count *= dim;
    // Without data the data set is created and never written.
    if (count > 0 && data) {
        const herr_t status = H5Dwrite(dataSet, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
        require(status >= 0, "writing a data set", path);
    }
    // An open object can keep the file open after H5Fclose, so the handles are given back here.
    H5Dclose(dataSet);
    H5Pclose(links);
    H5Sclose(space);
}

void Hdf5Fixture::doubles(const char *path, const std::vector<hsize_t> &dims,
                          const std::vector<double> &values, hid_t fileType)
{
    // The values are doubles in memory; a narrower fileType, such as a 32-bit float, is reached by
    // conversion on writing.
    write(path, dims, fileType, H5T_NATIVE_DOUBLE, values.data());
}

void Hdf5Fixture::int16s(const char *path, const std::vector<hsize_t> &dims,
                         const std::vector<qint16> &values, hid_t fileType)
{
    write(path, dims, fileType, H5T_NATIVE_INT16, values.data());
}

void Hdf5Fixture::int32s(const char *path, const std::vector<hsize_t> &dims,
                         const std::vector<qint32> &values)
{
    // The file type is little-endian on any host, while the native type describes the vector in
    // memory.
    write(path, dims, H5T_STD_I32LE, H5T_NATIVE_INT32, values.data());
}

void Hdf5Fixture::chunkedInt16s(const char *path, const std::vector<hsize_t> &dims,
                                const std::vector<qint16> &values,
                                const std::vector<hsize_t> &chunk, bool deflate)
{
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // The chunk needs as many dimensions as dims. Filters such as deflate work on chunks, so the
    // layout is set first.
    H5Pset_chunk(creation, int(chunk.size()), chunk.data());
    if (deflate)
        H5Pset_deflate(creation, 1);
    write(path, dims, H5T_STD_I16LE, H5T_NATIVE_INT16, values.data(), creation);
    H5Pclose(creation);
}

void Hdf5Fixture::uint16s(const char *path, const std::vector<hsize_t> &dims,
                          const std::vector<quint16> &values)
{
    write(path, dims, H5T_STD_U16LE, H5T_NATIVE_UINT16, values.data());
}

void Hdf5Fixture::unsignedInts(const char *path, const std::vector<hsize_t> &dims,
                               const std::vector<quint32> &values, hid_t fileType,
                               const std::vector<hsize_t> &chunk, bool deflate)
{
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // An empty chunk keeps the default contiguous layout, and deflate is then ignored because it
    // needs chunks.
    if (!chunk.empty()) {
        H5Pset_chunk(creation, int(chunk.size()), chunk.data());
        if (deflate)
            H5Pset_deflate(creation, 1);
    }
    write(path, dims, fileType, H5T_NATIVE_UINT32, values.data(), creation);
    H5Pclose(creation);
}

void Hdf5Fixture::strings(const char *path, const QStringList &values)
{
    std::vector<std::string> texts;
    for (const QString &value : values)
        texts.push_back(value.toStdString());
    // Elements are 8 bytes wide: a text of ten UTF-8 bytes loses its last two, and a shorter one
    // is padded.
    fixedStrings(path, {hsize_t(values.size())}, texts, 8);
}

void Hdf5Fixture::column(const char *path, const QVector<double> &values)
{
    // The shape is N by 1, not a plain list of N, so readers see a matrix with a single column.
    doubles(path, {hsize_t(values.size()), 1}, std::vector<double>(values.begin(), values.end()));
}

void Hdf5Fixture::matrix(const char *path, const QVector<QVector<double>> &rows)
{
    std::vector<double> values;
    for (const QVector<double> &row : rows)
        values.insert(values.end(), row.begin(), row.end());
    // The width comes from the first row, so the rows must be equally long. Two rows of three give
    // {2, 3} and six values in row order; no rows give {0, 0}.
    const hsize_t columns = rows.isEmpty() ? 0 : hsize_t(rows.first().size());
    doubles(path, {hsize_t(rows.size()), columns}, values);
}

void Hdf5Fixture::growingInt16s(const char *path, hsize_t rows, hsize_t chunkScans, bool deflate)
{
    const hsize_t chunk[2] = {rows, chunkScans};
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 2, chunk);
    if (deflate)
        H5Pset_deflate(creation, 1);
    // Starts with no scans. The row count is fixed by its maximum and just the second dimension
    // can grow, which is what appendInt16s() extends.
    createUnlimited(path, {rows, 0}, H5T_STD_I16LE, creation, {rows, H5S_UNLIMITED});
    H5Pclose(creation);
}

// Adds scans at the end of a two-dimensional data set. The values come row by row: the new scans
// of the first row, then those of the second. Their number should be a multiple of the row count.
void Hdf5Fixture::appendInt16s(const char *path, const std::vector<qint16> &values)
{
    const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
    require(dataSet >= 0, "opening a data set", path);
    const hid_t space = H5Dget_space(dataSet);
    hsize_t extent[2] = {0, 0};
    H5Sget_simple_extent_dims(space, extent, nullptr);
    H5Sclose(space);
    // With extent {2, 100} and ten values this gives 5 scans: the data set grows to {2, 105} and
    // the block of {2, 5} lands at {0, 100}. The test for zero rows avoids dividing by zero.
    const hsize_t scans = extent[0] > 0 ? values.size() / extent[0] : 0;
    const hsize_t grown[2] = {extent[0], extent[1] + scans};
    require(H5Dset_extent(dataSet, grown) >= 0, "extending a data set", path);
    // Closed before int16Block() opens the same data set again, by which time the new extent is
    // set.
    H5Dclose(dataSet);
    int16Block(path, {0, extent[1]}, {extent[0], scans}, values);
}

void Hdf5Fixture::unwritten(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
                            const std::vector<hsize_t> &chunk)
{
    // Unlimited dimensions require a chunked layout, so without a given shape chunks of one
    // element stand in, one 1 per dimension.
    const std::vector<hsize_t> shape = chunk.empty() ? std::vector<hsize_t>(dims.size(), 1) : chunk;
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, int(shape.size()), shape.data());
    createUnlimited(path, dims, fileType, creation);
    H5Pclose(creation);
}

// Creates a data set and writes no values; reading it yields the fill value until something is
// stored. Because it can grow, creation must already hold a chunk shape. The caller closes that
// list.
void Hdf5Fixture::createUnlimited(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
                                  hid_t creation, const std::vector<hsize_t> &maximum)
{
    // An empty maximum lets every dimension grow; otherwise it needs one limit per dimension.
    const std::vector<hsize_t> limits = maximum.empty() ? std::vector<hsize_t>(dims.size(), H5S_UNLIMITED) : maximum;
    const hid_t space = H5Screate_simple(int(dims.size()), dims.data(), limits.data());
    const hid_t links = linkCreation();
    const hid_t dataSet = H5Dcreate2(file, path, fileType, space, links, creation, H5P_DEFAULT);
    require(dataSet >= 0, "creating an unwritten data set", path);
    H5Dclose(dataSet);
    H5Pclose(links);
    H5Sclose(space);
}

void Hdf5Fixture::fixedStrings(const char *path, const std::vector<hsize_t> &dims,
                               const std::vector<std::string> &values, size_t size,
                               H5T_str_t pad)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    H5Tset_strpad(type, pad);
    std::string buffer;
    for (const std::string &value : values) {
        // Cuts or pads to exactly size bytes, so that elements lie end to end in the buffer: "mV"
        // at size 8 becomes two letters and six padding bytes, spaces or zeros as pad says.
        std::string element = value.substr(0, size);
        element.resize(size, pad == H5T_STR_SPACEPAD ? ' ' : '\0');
        buffer += element;
    }
    // The same type describes memory and file, so the padded bytes are stored as built.
    write(path, dims, type, type, buffer.data());
    H5Tclose(type);
}

void Hdf5Fixture::variableStrings(const char *path, const std::vector<hsize_t> &dims,
                                  const std::vector<std::string> &values)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    // HDF5 takes variable strings as an array of char pointers. These point into values, which
    // must stay unchanged until the write is done. Each text ends at its first zero byte.
    std::vector<const char *> pointers;
    for (const std::string &value : values)
        pointers.push_back(value.c_str());
    write(path, dims, type, type, pointers.data());
    H5Tclose(type);
}

void Hdf5Fixture::sparseInt16s(const char *path, const std::vector<hsize_t> &dims,
                               const std::vector<hsize_t> &chunk, qint16 fillValue, bool deflate,
                               bool shuffle)
{
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, int(chunk.size()), chunk.data());
    // Elements in chunks that are not stored read as this value, so gaps can be told from written
    // data by choosing it well.
    H5Pset_fill_value(creation, H5T_NATIVE_INT16, &fillValue);
    // Filters run in the order they are added. Shuffle must precede deflate, as it regroups the
    // bytes of the samples to make them compress better.
    if (shuffle)
        H5Pset_shuffle(creation);
    if (deflate)
        H5Pset_deflate(creation, 6);
    createUnlimited(path, dims, H5T_STD_I16LE, creation);
    H5Pclose(creation);
}

// Stores bytes as one chunk, past the filters, so they must already be in the encoded form. The
// offset counts elements, not chunks, and must lie on a chunk boundary. A set bit in filterMask
// marks a filter as skipped: with shuffle and deflate both added, 2 means shuffled but not
// deflated.
void Hdf5Fixture::rawChunk(const char *path, const std::vector<hsize_t> &offset,
                           const QByteArray &bytes, unsigned filterMask)
{
    const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
    require(dataSet >= 0, "opening a data set", path);
    const herr_t status = H5Dwrite_chunk(dataSet, H5P_DEFAULT, filterMask, offset.data(), size_t(bytes.size()),
                                         bytes.constData());
    require(status >= 0, "writing a raw chunk", path);
    H5Dclose(dataSet);
}

void Hdf5Fixture::int16Block(const char *path, const std::vector<hsize_t> &offset,
                             const std::vector<hsize_t> &count, const std::vector<qint16> &values)
{
    const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
    require(dataSet >= 0, "opening a data set", path);
    const hid_t fileSpace = H5Dget_space(dataSet);
    // Selects count elements from offset in each dimension; the null stride and block mean 1, so
    // the block has no gaps.
    H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, offset.data(), nullptr, count.data(), nullptr);
    // The memory side has the shape of the block itself, so values holds the product of count, not
    // the whole data set.
    const hid_t memorySpace = H5Screate_simple(int(count.size()), count.data(), nullptr);
    const herr_t status = H5Dwrite(dataSet, H5T_NATIVE_INT16, memorySpace, fileSpace,
                                   H5P_DEFAULT, values.data());
    require(status >= 0, "writing a block", path);
    H5Sclose(memorySpace);
    H5Sclose(fileSpace);
    H5Dclose(dataSet);
}

void Hdf5Fixture::externalStorage(const char *path, const std::vector<hsize_t> &dims,
                                  const QString &rawFile)
{
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // The values live in rawFile from byte 0 on, with no limit on their length. Passing null data
    // below leaves that file's content to the caller.
    H5Pset_external(creation, rawFile.toUtf8().constData(), 0, H5F_UNLIMITED);
    write(path, dims, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, nullptr, creation);
    H5Pclose(creation);
}

void Hdf5Fixture::virtualDataSet(const char *path, const std::vector<hsize_t> &dims,
                                 const QString &sourceFile, const char *sourcePath)
{
    const hid_t space = makeSpace(dims);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // The same space serves for both sides, so element maps to element and the source must have
    // the shape dims.
    const herr_t status = H5Pset_virtual(creation, space, sourceFile.toUtf8().constData(),
                                         sourcePath, space);
    require(status >= 0, "mapping a virtual data set", path);
    write(path, dims, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, nullptr, creation);
    H5Pclose(creation);
    H5Sclose(space);
}

// The target is looked up when the link is followed, not here, so a link to a missing file or
// object can be made as well.
void Hdf5Fixture::externalLink(const char *path, const QString &otherFile, const char *target)
{
    const hid_t links = linkCreation();
    const herr_t status = H5Lcreate_external(otherFile.toUtf8().constData(), target, file, path,
                                             links, H5P_DEFAULT);
    require(status >= 0, "creating an external link", path);
    H5Pclose(links);
}

void Hdf5Fixture::softLink(const char *path, const char *target)
{
    const hid_t links = linkCreation();
    // The target is stored as a path and may be absent. Groups missing on the link's own path are
    // created.
    const herr_t status = H5Lcreate_soft(target, file, path, links, H5P_DEFAULT);
    require(status >= 0, "creating a soft link", path);
    H5Pclose(links);
}

// Gives an existing object a second name, so the target must be there first. With default
// properties the group that holds the new link must exist too.
void Hdf5Fixture::hardLink(const char *path, const char *target)
{
    require(H5Lcreate_hard(file, target, file, path, H5P_DEFAULT, H5P_DEFAULT) >= 0,
            "creating a hard link", path);
}

void Hdf5Fixture::int16sWith(const char *path, const std::vector<hsize_t> &dims,
                             const std::vector<qint16> &values, hid_t creation, hid_t fileType)
{
    // For layouts the other methods do not offer: the caller prepares the creation list and closes
    // it afterwards.
    write(path, dims, fileType, H5T_NATIVE_INT16, values.data(), creation);
}

// Returns a chunk as it lies in the file, still filtered, in the form rawChunk() takes. The offset
// again counts elements on a chunk boundary.
QByteArray Hdf5Fixture::storedChunk(const char *path, const std::vector<hsize_t> &offset)
{
    const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
    require(dataSet >= 0, "opening a data set", path);
    hsize_t bytes = 0;
    // The stored size depends on how well the chunk compressed, so it is asked for before the
    // buffer is made.
    require(H5Dget_chunk_storage_size(dataSet, offset.data(), &bytes) >= 0, "sizing a chunk", path);
    QByteArray chunk(int(bytes), '\0');
    uint32_t filterMask = 0;
    require(H5Dread_chunk(dataSet, H5P_DEFAULT, offset.data(), &filterMask, chunk.data()) >= 0,
            "reading a raw chunk", path);
    H5Dclose(dataSet);
    return chunk;
}

// Gives the byte position of the values in the file. That exists for contiguous data already
// allocated; a chunked data set has no single address and ends the process here.
haddr_t Hdf5Fixture::dataAddress(const char *path)
{
    const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
    require(dataSet >= 0, "opening a data set", path);
    const haddr_t address = H5Dget_offset(dataSet);
    require(address != HADDR_UNDEF, "finding the data", path);
    H5Dclose(dataSet);
    return address;
}

void Hdf5Fixture::unlink(const char *path)
{
    // Removes the name; an object that hardLink() gave another name stays reachable through that
    // one.
    require(H5Ldelete(file, path, H5P_DEFAULT) >= 0, "removing a link", path);
}
