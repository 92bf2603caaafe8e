/*
 * Wraps the HDF5 C calls that create groups, attributes and small datasets. Each write turns Qt
 * strings into UTF-8 bytes, makes a type and a dataspace, creates the object and hands over the
 * data, with every identifier held in a Handle and every create or write passed through check. A
 * refused call therefore throws, and the handles already made close themselves on the way out. The
 * file identifier comes from the caller, and objects are made under the parent given.
 */
#include "document/Hdf5Output.h"

#include <QByteArray>

namespace Hdf5Output {

namespace {

std::vector<QByteArray> encoded(const QStringList &values)
{
    std::vector<QByteArray> bytes;
    for (const QString &value : values)
        bytes.push_back(value.toUtf8());
    return bytes;
}

// The pointers borrow from bytes, which must stay alive and unchanged until HDF5 has copied the
// texts.
std::vector<const char *> pointers(const std::vector<QByteArray> &bytes)
{
    std::vector<const char *> result;
    for (const QByteArray &b : bytes)
        result.push_back(b.constData());
    return result;
}

Handle scalarSpace()
{
    return Handle(check(H5Screate(H5S_SCALAR), "a scalar space"));
}

// One dimension of fixed length: without a maximum size given, the dataset cannot be extended
// later.
Handle listSpace(hsize_t count)
{
    return Handle(check(H5Screate_simple(1, &count, nullptr), "a space"));
}

void attribute(hid_t object, const char *name, hid_t type, hid_t space, const void *value)
{
    // The same type describes the value in memory and in the file, so value must already be laid
    // out as type says.
    const Handle a(check(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name));
    check(H5Awrite(a, type, value), name);
}

Handle dataset(hid_t parent, const QString &name, hid_t type, hid_t space)
{
    const QByteArray n = name.toUtf8();
    const Handle list = datasetList();
    return Handle(check(H5Dcreate2(parent, n.constData(), type, space, H5P_DEFAULT, list, H5P_DEFAULT),
                        n.constData()));
}

} // namespace

// Takes the int statuses of HDF5 calls as well as identifiers: widening keeps the sign, and both
// report failure as a negative number. The exception copies what, so a caller may pass a pointer
// into a local buffer.
hid_t check(hid_t result, const char *what)
{
    if (result < 0)
        throw Failure(what);
    return result;
}

Handle &Handle::operator=(Handle &&other) noexcept
{
    // Assigning a handle to itself must not reset it, or the identifier would be closed and lost.
    if (this != &other) {
        reset();
        id = other.id;
        other.id = -1;
    }
    return *this;
}

void Handle::reset()
{
    if (id < 0)
        return;
    // The library is asked what the identifier is, so one class serves all these kinds. Nothing
    // here throws, as the destructor and the noexcept assignment require.
    switch (H5Iget_type(id)) {
    case H5I_FILE: H5Fclose(id); break;
    case H5I_GROUP: H5Gclose(id); break;
    case H5I_DATASET: H5Dclose(id); break;
    case H5I_DATATYPE: H5Tclose(id); break;
    case H5I_DATASPACE: H5Sclose(id); break;
    case H5I_ATTR: H5Aclose(id); break;
    case H5I_GENPROP_LST: H5Pclose(id); break;
    default: break;
    }
    id = -1;
}

Handle textType(Text kind)
{
    Handle type(check(H5Tcopy(H5T_C_S1), "a text type"));
    // Elements of variable length are char pointers in memory, which is why the text writers pass
    // the address of a pointer, or an array of them, and not the characters.
    check(H5Tset_size(type, H5T_VARIABLE), "a text type");
    check(H5Tset_cset(type, kind == Text::Utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII), "a text type");
    return type;
}

Handle groupList()
{
    Handle list(check(H5Pcreate(H5P_GROUP_CREATE), "a group list"));
    check(H5Pset_obj_track_times(list, false), "a group list");
    return list;
}

Handle datasetList()
{
    Handle list(check(H5Pcreate(H5P_DATASET_CREATE), "a dataset list"));
    check(H5Pset_obj_track_times(list, false), "a dataset list");
    return list;
}

Handle createGroup(hid_t parent, const QString &name)
{
    const QByteArray n = name.toUtf8();
    const Handle list = groupList();
    return Handle(check(H5Gcreate2(parent, n.constData(), H5P_DEFAULT, list, H5P_DEFAULT), n.constData()));
}

void addText(hid_t object, const char *name, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    const char *pointer = bytes.constData();
    // The temporary type and space live until the whole statement ends, so they are still open
    // while attribute uses them.
    attribute(object, name, textType(), scalarSpace(), &pointer);
}

void addTexts(hid_t object, const char *name, const QStringList &values)
{
    const std::vector<QByteArray> bytes = encoded(values);
    const std::vector<const char *> p = pointers(bytes);
    attribute(object, name, textType(), listSpace(p.size()), p.data());
}

void addDouble(hid_t object, const char *name, double value)
{
    attribute(object, name, H5T_IEEE_F64LE, scalarSpace(), &value);
}

void addReference(hid_t object, const char *name, hid_t file, const char *path)
{
    // An object reference needs no dataspace, hence the -1; path must already exist in the file.
    hobj_ref_t reference;
    check(H5Rcreate(&reference, file, path, H5R_OBJECT, -1), path);
    attribute(object, name, H5T_STD_REF_OBJ, scalarSpace(), &reference);
}

void writeText(hid_t parent, const QString &name, const QString &value, Text kind)
{
    const QByteArray bytes = value.toUtf8();
    const char *pointer = bytes.constData();
    const Handle type = textType(kind);
    const Handle d = dataset(parent, name, type, scalarSpace());
    check(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &pointer), "a text");
}

void writeTexts(hid_t parent, const QString &name, const QStringList &values, Text kind)
{
    const std::vector<QByteArray> bytes = encoded(values);
    const std::vector<const char *> p = pointers(bytes);
    const Handle type = textType(kind);
    const Handle d = dataset(parent, name, type, listSpace(p.size()));
    check(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data()), "texts");
}

Handle writeScalar(hid_t parent, const QString &name, double value)
{
    Handle d = dataset(parent, name, H5T_IEEE_F64LE, scalarSpace());
    // The file holds little-endian doubles whatever the machine; HDF5 converts from the native
    // order while writing.
    check(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "a number");
    return d;
}

Handle writeArray(hid_t parent, const QString &name, hid_t type, const void *values, hsize_t count)
{
    Handle d = dataset(parent, name, type, listSpace(count));
    // An empty list still gets its dataset, of length 0, and values may then be null.
    if (count > 0)
        check(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), "a list");
    return d;
}

} // namespace Hdf5Output
