// How the reader's current data set is stored: its chunks' sizes, filters
// and cache, the chunks never stored, fill values, and compact or contiguous
// data that do not hold it.
#include "wavesurfer/Hdf5FileReader.h"

#include "wavesurfer/Hdf5Internal.h"

#include <algorithm>
#include <limits>

using namespace Hdf5Internal;

namespace {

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

// The stored size a chunk must have when the filters that run on it cannot
// change its size but for the checksum's four bytes; 0 when one that can
// (deflate, which checks the size itself, or another compressor) runs.
hsize_t unchangedChunkBytes(OpenDataSet &dataSet, unsigned filterMask, hsize_t bytes)
{
    for (int i = 0; i < dataSet.filterCount(); ++i) {
        if (filterMask & (1u << i))
            continue;
        const H5Z_filter_t filter = dataSet.filter(i);
        if (filter == H5Z_FILTER_FLETCHER32)
            bytes += 4;
        else if (filter != H5Z_FILTER_SHUFFLE)
            return 0;
    }
    return bytes;
}

// Without filters every stored chunk holds the chunk's bytes, so all of them
// together hold their number times that; counted in one pass over the index,
// as such data sets may hold tens of thousands of tiny chunks.
Hdf5FileReader::WrongSizedChunk wrongSizedUnfilteredChunks(OpenDataSet &dataSet, hsize_t bytes)
{
    Hdf5FileReader::WrongSizedChunk wrong;
    const hsize_t count = dataSet.storedChunks();
    const hsize_t stored = dataSet.storageSize();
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
Hdf5FileReader::WrongSizedChunk wrongSizedChunk(OpenDataSet &dataSet)
{
    Hdf5FileReader::WrongSizedChunk wrong;
    const Extent &extent = dataSet.extent();
    if (dataSet.layout() != H5D_CHUNKED || extent.rank != 2)
        return wrong;
    const hsize_t bytes = chunkBytes(dataSet);
    if (dataSet.filterCount() == 0)
        return wrongSizedUnfilteredChunks(dataSet, bytes);
    const hsize_t *chunk = dataSet.chunk().dims;
    for (hsize_t row = 0; row < extent.dims[0]; row += qMax<hsize_t>(chunk[0], 1)) {
        for (hsize_t column = 0; column < extent.dims[1]; column += qMax<hsize_t>(chunk[1], 1)) {
            const hsize_t offset[2] = {row, column};
            const StoredChunk stored = storedChunk(dataSet.dataSet, offset);
            const hsize_t expected = unchangedChunkBytes(dataSet, stored.filterMask, bytes);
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

} // namespace

namespace Hdf5Internal {

hsize_t OpenDataSet::storedChunks()
{
    return known(knownStoredChunks, [this] {
        hsize_t stored = 0;
        const SpaceOf space(dataSet);
        if (H5Dget_num_chunks(dataSet.getId(), space.id, &stored) < 0)
            throw H5::DataSetIException("H5Dget_num_chunks", "cannot count the stored chunks");
        return stored;
    });
}

// Bytes of one chunk as stored, or 0 when the data set is not chunked.
hsize_t chunkBytes(OpenDataSet &dataSet)
{
    if (dataSet.layout() != H5D_CHUNKED)
        return 0;
    const ChunkShape &chunk = dataSet.chunk();
    hsize_t bytes = dataSet.typeSize();
    for (int i = 0; i < chunk.rank; ++i)
        bytes = chunk.dims[i] != 0 && bytes > std::numeric_limits<hsize_t>::max() / chunk.dims[i]
                ? std::numeric_limits<hsize_t>::max() : bytes * chunk.dims[i];
    return bytes;
}

// Blocks narrower than a chunk would decode it once per block; a cache that
// holds one whole chunk (up to the largest accepted) decodes it once.
void useWholeChunkCache(const H5::Group &group, const QByteArray &name, OpenDataSet &dataSet)
{
    const hsize_t defaultCacheBytes = 1 << 20;
    const hsize_t bytes = qMin(chunkBytes(dataSet), hsize_t(Hdf5FileReader::MaxChunkBytes));
    if (bytes <= defaultCacheBytes)
        return;
    H5::DSetAccPropList access;
    access.setChunkCache(521, size_t(bytes), 1.0);
    dataSet.dataSet = group.openDataSet(name.constData(), access);
}

// What deflate must give back of a chunk: its decoded bytes, and the
// checksums that were taken of them before deflating. 0 when not chunked.
hsize_t inflatedChunkBytes(OpenDataSet &dataSet)
{
    const hsize_t bytes = chunkBytes(dataSet);
    hsize_t checksums = 0;
    for (int i = 0; i < dataSet.filterCount(); ++i) {
        const H5Z_filter_t filter = dataSet.filter(i);
        if (filter == H5Z_FILTER_DEFLATE)
            break;
        if (filter == H5Z_FILTER_FLETCHER32)
            checksums += 4;
    }
    return bytes == 0 ? 0 : bytes + checksums;
}

// The library's decoders of the other filters trust the sizes and counts
// that a chunk or the file states, and read and fill past their buffers when
// these lie; WaveSurfer writes only deflate and shuffle. The first filter of
// another kind is named; empty when there is none.
QString foreignFilter(OpenDataSet &dataSet)
{
    for (int i = 0; i < dataSet.filterCount(); ++i) {
        switch (const H5Z_filter_t filter = dataSet.filter(i)) {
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
        default: {
            char name[64] = {};
            dataSet.creation.filter(i, name, sizeof name);
            return QStringLiteral("%1 (%2)").arg(filter).arg(decode(name, sizeof name));
        }
        }
    }
    return QString();
}

// Compact data must hold exactly the data set, contiguous data too and lie
// wholly inside the file: the library reads the extent's bytes whatever is
// stored, from the heap past a short compact message, or from its sieve
// buffer past the end of the file. Nothing when neither is the case.
QString layoutDamage(OpenDataSet &dataSet, const std::function<quint64()> &fileDataBytes)
{
    const H5D_layout_t layout = dataSet.layout();
    if (layout != H5D_COMPACT && layout != H5D_CONTIGUOUS)
        return QString();
    const Extent &extent = dataSet.extent();
    // Variable-length elements are stored as references of another size.
    const H5T_class_t typeClass = dataSet.typeClass();
    const htri_t variableString = typeClass == H5T_STRING ? H5Tis_variable_str(dataSet.type()) : 0;
    if (variableString < 0)
        throw H5::DataTypeIException("StrType::isVariableStr", "H5Tis_variable_str returns negative value");
    const bool fixedSize = typeClass != H5T_VLEN && !variableString;
    const hsize_t elementBytes = dataSet.typeSize();
    const hsize_t most = std::numeric_limits<hsize_t>::max();
    const hsize_t expected = elementBytes != 0 && extent.points > most / elementBytes
            ? most : extent.points * elementBytes;
    const hsize_t stored = dataSet.storageSize();
    const QString kind = layout == H5D_COMPACT ? QStringLiteral("compact") : QStringLiteral("contiguous");
    if (layout == H5D_CONTIGUOUS && stored == 0)
        return QString();
    if (fixedSize && stored != expected)
        return QStringLiteral("%1 data hold %2 bytes, not %3").arg(kind).arg(stored).arg(expected);
    if (layout == H5D_COMPACT)
        return QString();
    const haddr_t address = H5Dget_offset(dataSet.dataSet.getId());
    const hsize_t fileBytes = fileDataBytes();
    if (address == HADDR_UNDEF || address > fileBytes || stored > fileBytes - address)
        return QStringLiteral("contiguous data of %1 bytes do not lie inside the file").arg(stored);
    return QString();
}

} // namespace Hdf5Internal

// The library's own space status compares stored bytes with the data set's
// size, which compressed or edge chunks never match; chunks are counted
// instead.
Hdf5FileReader::Storage Hdf5FileReader::currentStorage(Slot slot)
{
    return guarded(QString(), [&] {
        OpenDataSet &dataSet = current(slot);
        if (dataSet.layout() != H5D_CHUNKED) {
            H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
            dataSet.dataSet.getSpaceStatus(status);
            return status == H5D_SPACE_STATUS_NOT_ALLOCATED ? Storage::None : Storage::Complete;
        }
        const Extent &extent = dataSet.extent();
        const ChunkShape &shape = dataSet.chunk();
        hsize_t chunk[H5S_MAX_RANK] = {};
        std::copy(shape.dims, shape.dims + qBound(0, qMin(extent.rank, shape.rank), int(H5S_MAX_RANK)), chunk);
        hsize_t expected = 1;
        for (int i = 0; i < extent.rank; ++i)
            expected *= (extent.dims[i] + chunk[i] - 1) / qMax<hsize_t>(chunk[i], 1);
        const hsize_t stored = dataSet.storedChunks();
        if (stored == 0)
            return expected == 0 ? Storage::Complete : Storage::None;
        return stored < expected ? Storage::Partial : Storage::Complete;
    });
}

QVector<qint64> Hdf5FileReader::currentChunkDimensions(Slot slot)
{
    return guarded(QString(), [&]() -> QVector<qint64> {
        const ChunkShape &chunk = current(slot).chunk();
        QVector<qint64> dimensions;
        for (int i = 0; i < chunk.rank; ++i)
            dimensions.append(qint64(chunk.dims[i]));
        return dimensions;
    });
}

qint64 Hdf5FileReader::currentChunkBytes(Slot slot)
{
    return guarded(QString(), [&] {
        return qint64(qMin(chunkBytes(current(slot)), hsize_t(std::numeric_limits<qint64>::max())));
    });
}

QString Hdf5FileReader::currentForeignFilter(Slot slot)
{
    return guarded(QString(), [&] { return foreignFilter(current(slot)); });
}

// Addresses count from the end of the user block, the file's size from its
// start.
quint64 Hdf5FileReader::dataBytes()
{
    if (handles->dataBytesKnown)
        return handles->dataBytes;
    hsize_t fileBytes = 0;
    hsize_t userBlock = 0;
    const hid_t file = handles->file.getId();
    const hid_t fileCreation = H5Fget_create_plist(file);
    const bool sized = fileCreation >= 0 && H5Fget_filesize(file, &fileBytes) >= 0
            && H5Pget_userblock(fileCreation, &userBlock) >= 0;
    if (fileCreation >= 0)
        H5Pclose(fileCreation);
    if (!sized)
        throw H5::FileIException("H5Fget_filesize", "cannot tell the size of the file");
    handles->dataBytes = fileBytes - qMin(userBlock, fileBytes);
    handles->dataBytesKnown = true;
    return handles->dataBytes;
}

QString Hdf5FileReader::currentLayoutDamage(Slot slot)
{
    return guarded(QString(), [&] {
        return layoutDamage(current(slot), [this] { return dataBytes(); });
    });
}

Hdf5FileReader::WrongSizedChunk Hdf5FileReader::currentWrongSizedChunk(Slot slot)
{
    return guarded(QString(), [&] { return wrongSizedChunk(current(slot)); });
}

Hdf5FileReader::MissingChunks Hdf5FileReader::currentMissingChunks(Slot slot)
{
    return guarded(QString(), [&] {
        MissingChunks result;
        OpenDataSet &dataSet = current(slot);
        const Extent &extent = dataSet.extent();
        if (dataSet.layout() != H5D_CHUNKED || extent.rank != 2)
            return result;
        const hsize_t *chunk = dataSet.chunk().dims;
        const hsize_t rowBands = (extent.dims[0] + chunk[0] - 1) / qMax<hsize_t>(chunk[0], 1);
        const hsize_t scanBands = (extent.dims[1] + chunk[1] - 1) / qMax<hsize_t>(chunk[1], 1);
        const hsize_t most = hsize_t(std::numeric_limits<qint64>::max());
        const hsize_t expected = scanBands != 0 && rowBands > most / scanBands ? most : rowBands * scanBands;
        const hsize_t stored = dataSet.storedChunks();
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
            if (storedChunk(dataSet.dataSet, offset).stored)
                ++storedInLastBand;
        }
        result.onlyInLastBand = storedInLastBand + hsize_t(result.missing) == rowBands;
        return result;
    });
}

qint64 Hdf5FileReader::currentFillValue(Slot slot)
{
    return guarded(QString(), [&] {
        qint64 value = 0;
        current(slot).creation.fillValue(H5T_NATIVE_INT64, &value);
        return value;
    });
}
