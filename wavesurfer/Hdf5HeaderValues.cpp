// The reader's header values: numbers, vectors, matrices and strings read
// whole, each checked against what a header can need before it is read.
#include "wavesurfer/Hdf5FileReader.h"

#include "wavesurfer/BoundedDeflate.h"
#include "wavesurfer/Hdf5Internal.h"

#include <algorithm>
#include <vector>

using namespace Hdf5Internal;

namespace {

// Whether count strings of the type stay within what a header can need.
// Variable-length strings are not measured: the library reads them in full
// to tell their length.
bool stringsFit(const H5::StrType &type, hsize_t count)
{
    // The count is tested first, so the product below cannot overflow: at most 65536 strings of
    // 65536 bytes, 2^32, fits the 64-bit hsize_t.
    if (count > hsize_t(Hdf5FileReader::MaxEntries))
        return false;
    if (type.isVariableStr())
        return true;
    const hsize_t size = type.getSize();
    // Each string and their sum have separate limits. 256 strings of 64 KiB make exactly 16 MiB
    // and pass; 257 of them are refused although each one is within its own limit.
    return size <= hsize_t(Hdf5FileReader::MaxStringBytes)
            && count * size <= hsize_t(Hdf5FileReader::MaxStringDataBytes);
}

// Variable-length strings as the library hands them out; the library's own
// memory is given back however the read ends.
class VariableStrings
{
public:
    // The pointers start as null, so entries a failed read never filled hold nothing to give back.
    // count must equal the number of points in the data set's space, because the destructor walks
    // that whole space over the pointers.
    VariableStrings(const H5::DataSet &dataSet, H5T_cset_t characterSet, hsize_t count)
        : dataSet(dataSet), type(H5::PredType::C_S1, H5T_VARIABLE),
          space(dataSet.getSpace()), pointers(count, nullptr)
    {
        // The library does not convert between character sets, so the memory type has to carry the
        // stored one or the read fails.
        type.setCset(characterSet);
    }
    ~VariableStrings()
    {
        H5Dvlen_reclaim(type.getId(), space.getId(), H5P_DEFAULT, pointers.data());
    }
    // A copy would hold the same pointers and give the library's memory back twice.
    VariableStrings(const VariableStrings &) = delete;
    VariableStrings &operator=(const VariableStrings &) = delete;

    // The library converts through a buffer it clears first, a megabyte
    // unless told otherwise: a few header strings need far less.
    void read()
    {
        const size_t bytesPerString = 32;
        H5::DSetMemXferPropList transfer;
        // Ten strings ask for 320 bytes and get the floor of 4096; 65536 strings get 2 MiB. The
        // two null pointers leave it to the library to allocate the buffers.
        transfer.setBuffer(qMax<size_t>(4096, pointers.size() * bytesPerString), nullptr, nullptr);
        dataSet.read(pointers.data(), type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
    }
    // The text is copied, so it outlives this object. A null entry gives a null QString.
    QString at(size_t index) const { return QString::fromUtf8(pointers[index]); }

private:
    // Only a reference is kept: the data set must stay open for as long as this object is used.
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
    // The element size includes any padding, so string i starts at i times that size. Callers run
    // stringsFit first, which bounds this allocation.
    std::vector<char> bytes(count * type.getSize(), '\0');
    if (!bytes.empty())
        dataSet.read(bytes.data(), type);
    return bytes;
}

// The flat values lie row after row, as the library delivers them: with 4 columns, row 2 starts at
// flat[8]. flat must hold rows times columns values.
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

} // namespace

namespace Hdf5Internal {

// Library texts are UTF-8 and end at the first zero byte, if any.
QString decode(const char *bytes, size_t length)
{
    // A string that fills its field has no closing zero, so the search stops at length. Padding
    // with spaces is not removed.
    return QString::fromUtf8(bytes, int(qstrnlen(bytes, uint(length))));
}

} // namespace Hdf5Internal

bool Hdf5FileReader::exists(const QString &name)
{
    // A link to another file counts: the read of it then names the link,
    // which tells more than a name that was not found.
    return reach(handles->group, name.toUtf8()) != Reach::Missing;
}

// The common gate of all the read methods. On false the failure is already recorded, and opened
// may still hold the data set that was turned down, so callers go by the result alone. Other
// library exceptions pass through, which is why it is called inside guarded.
bool Hdf5FileReader::openNamedDataSet(const QString &name, StoredKind wanted,
                                      std::unique_ptr<OpenDataSet> &opened)
{
    const QByteArray path = name.toUtf8();
    try {
        opened = std::make_unique<OpenDataSet>(handles->group, path, name);
    } catch (const H5::Exception &) {
        // The path is examined here only after the open has failed, to tell a link to another file
        // and a missing name from other causes.
        const Reach found = reach(handles->group, path);
        if (found == Reach::OtherFile) {
            refuse(otherFileText(name));
            return false;
        }
        if (found == Reach::Missing) {
            fail(QLatin1String("Error: dataSet not found - ") + name);
            return false;
        }
        // The name is there but could not be opened: guarded turns the library's own exception
        // into the failure text.
        throw;
    }
    OpenDataSet &dataSet = *opened;
    if (storedOutside(dataSet)) {
        refuse(storedOutsideText(name));
        return false;
    }
    const H5T_class_t stored = dataSet.typeClass();
    const bool numeric = stored == H5T_FLOAT || stored == H5T_INTEGER;
    // A wrong kind of data is a plain failure, whereas unacceptable storage or size goes through
    // refuse, so that lastErrorIsRefusal can tell the two apart.
    if (wanted == StoredKind::Text && stored != H5T_STRING) {
        fail(QLatin1String("Error: dataSet is not a string - ") + name);
        return false;
    }
    // Integers pass as well as floating point, since the reads ask for native doubles and the
    // library converts.
    if (wanted == StoredKind::Number && !numeric) {
        fail(QLatin1String("Error: dataSet is not numeric - ") + name);
        return false;
    }
    const QString filter = foreignFilter(dataSet);
    if (!filter.isEmpty()) {
        refuse(FailureKind::ForeignFilter, name, filter);
        return false;
    }
    const QString damage = layoutDamage(dataSet, [this] { return dataBytes(); });
    if (!damage.isEmpty()) {
        refuse(QLatin1String("Error: dataSet is damaged: ") + damage + QLatin1String(" - ") + name);
        return false;
    }
    // The library converts through a buffer of at least one stored element.
    if (wanted == StoredKind::Number && dataSet.typeSize() > size_t(MaxNumberBytes)) {
        refuse(tooLargeText(name));
        return false;
    }
    // Callers read right after this returns, so the size handed over here is that of the data set
    // about to be read.
    BoundedDeflate::expectChunkBytes(qint64(inflatedChunkBytes(dataSet)));
    return true;
}

// A failure also gives 0.0, so a caller tells it from a stored zero by failureCount, not by the
// value.
double Hdf5FileReader::readDouble(const QString &name)
{
    return guarded(name, [&] {
        std::unique_ptr<OpenDataSet> opened;
        if (!openNamedDataSet(name, StoredKind::Number, opened))
            return 0.0;
        H5::DataSet &dataSet = opened->dataSet;
        const Extent &extent = opened->extent();
        // Points are counted, not dimensions: a scalar, a single-entry vector and a 1 x 1 matrix
        // are all accepted.
        if (extent.points > 1) {
            fail(QLatin1String("Error: dataSet holds more than one value - ") + name);
            return 0.0;
        }
        double value = 0.0;
        // A data set without points is not read and gives 0.0 with no failure recorded.
        if (extent.points == 1)
            dataSet.read(&value, H5::PredType::NATIVE_DOUBLE);
        return value;
    });
}

QVector<double> Hdf5FileReader::readDoubleVector(const QString &name)
{
    // The return type is spelled out so that an empty brace list can be returned, and guarded
    // takes its own empty result from the same type.
    return guarded(name, [&]() -> QVector<double> {
        std::unique_ptr<OpenDataSet> opened;
        if (!openNamedDataSet(name, StoredKind::Number, opened))
            return {};
        H5::DataSet &dataSet = opened->dataSet;
        const Extent &extent = opened->extent();
        // Only the first dimension may differ from 1: 5 x 1 is read as five values, while 1 x 5
        // fails. For a scalar or a plain vector the loop does not run.
        for (int i = 1; i < extent.rank; ++i) {
            if (extent.dims[i] != 1) {
                fail(QLatin1String("Error: dataSet contains multidimensional array - ") + name);
                return {};
            }
        }
        // A scalar counts as a vector of its one value.
        const hsize_t count = extent.rank == 0 ? extent.points : extent.dims[0];
        // The limit comes before the allocation and before the narrowing to int below.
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
        std::unique_ptr<OpenDataSet> opened;
        if (!openNamedDataSet(name, StoredKind::Number, opened))
            return {};
        H5::DataSet &dataSet = opened->dataSet;
        const Extent &extent = opened->extent();
        if (extent.rank != 2) {
            fail(QLatin1String("Error: dataSet is not two dimensional - ") + name);
            return {};
        }
        const hsize_t rows = extent.dims[0];
        const hsize_t columns = extent.dims[1];
        // Both limits are checked before anything is allocated: at most 65536 x 64 values, or 32
        // MiB of doubles, and both dimensions then fit an int.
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
        // Nothing is read if either dimension is 0. A 3 x 0 matrix still comes back as three empty
        // rows, a 0 x 4 one as no rows.
        if (!flat.empty())
            dataSet.read(flat.data(), H5::PredType::NATIVE_DOUBLE);
        return toRows(flat, int(rows), int(columns));
    });
}

QString Hdf5FileReader::readString(const QString &name)
{
    return guarded(name, [&]() -> QString {
        std::unique_ptr<OpenDataSet> opened;
        if (!openNamedDataSet(name, StoredKind::Text, opened))
            return {};
        H5::DataSet &dataSet = opened->dataSet;
        const H5::StrType type = dataSet.getStrType();
        const Extent &extent = opened->extent();
        // An empty data set gives an empty string without a failure; past this point the first
        // element exists.
        if (extent.points == 0)
            return {};
        // All points are counted, not just the one returned, because both branches below read the
        // whole data set.
        if (!stringsFit(type, extent.points)) {
            refuse(tooLargeText(name));
            return {};
        }
        if (type.isVariableStr()) {
            VariableStrings strings(dataSet, type.getCset(), extent.points);
            strings.read();
            // The result is built before strings is destroyed and the library's memory goes back.
            return strings.at(0);
        }
        const std::vector<char> bytes = readFixedStrings(dataSet, type, extent.points);
        return decode(bytes.data(), bytes.size());
    });
}

QStringList Hdf5FileReader::readStringList(const QString &name)
{
    return guarded(name, [&]() -> QStringList {
        std::unique_ptr<OpenDataSet> opened;
        if (!openNamedDataSet(name, StoredKind::Text, opened))
            return {};
        H5::DataSet &dataSet = opened->dataSet;
        const H5::StrType type = dataSet.getStrType();
        const Extent &extent = opened->extent();
        // A scalar string fails here too; readString is the method that accepts it.
        if (extent.rank != 1) {
            fail(QLatin1String("Error: strings should be one dimensional"));
            return {};
        }
        const hsize_t count = extent.dims[0];
        if (count == 0)
            return {};
        // Passing this also keeps count within MaxEntries, so the conversion to int below loses
        // nothing.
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
        // With 16-byte elements, string 3 starts at byte 48. Handing decode the element size keeps
        // a string without a closing zero from running on into the next.
        const size_t elementSize = type.getSize();
        for (size_t i = 0; i < count; ++i)
            entries.append(decode(bytes.data() + i * elementSize, elementSize));
        return entries;
    });
}
