/*
 * Creates a sweep's TimeSeries groups and stores their samples as whole HDF5 chunks. Samples
 * gather in a series' filling chunk; a full one goes to the compressor and, with its dataset and
 * offset, into one queue shared by the sweep's series. The queue is written from its front only,
 * so compression may end in any order without changing the file. Errors are thrown as Failure, for
 * the caller to catch.
 */
#include "document/NwbSeries.h"

#include <algorithm>
#include <cstring>

using namespace Hdf5Output;

namespace {

// Large enough that a chunk costs one call and little index, small enough
// that a reader decompresses little more than it asks for.
const qint64 chunkBytes = 1 << 20;

// A negative level means no filters at all. Filters run in the order they are added, so the
// shuffle has to come before the deflate it helps.
Handle chunkedList(hsize_t chunk, int level, size_t elementSize)
{
    Handle list = datasetList();
    check(H5Pset_chunk(list, 1, &chunk), "a chunk size");
    if (level >= 0) {
        // Shuffling a one-byte type would do nothing.
        if (elementSize > 1)
            check(H5Pset_shuffle(list), "the shuffle filter");
        check(H5Pset_deflate(list, unsigned(level)), "the deflate filter");
    }
    return list;
}

} // namespace

struct NwbSeries::Series
{
    QString name;
    // Shared with the queue, so that a chunk in it keeps its dataset open.
    std::shared_ptr<Handle> dataset;
    size_t elementSize = 0;
    qint64 scans = 0;
    qint64 chunkElements = 0;
    qint64 written = 0; // values received
    std::shared_ptr<ChunkCompressor::Chunk> filling;
};

NwbSeries::NwbSeries(ChunkCompressor &compressor, int compressionLevel)
    : compressor(compressor), level(compressionLevel)
{
}

// Chunks still being compressed hold no reference to this object.
NwbSeries::~NwbSeries()
{
    discard();
}

int NwbSeries::create(hid_t parent, const Layout &layout)
{
    const Handle group = createGroup(parent, layout.name);
    addText(group, "comments", QStringLiteral("no comments"));
    addText(group, "description", layout.description);
    addText(group, "namespace", QStringLiteral("core"));
    addText(group, "neurodata_type", QStringLiteral("TimeSeries"));
    addText(group, "object_id", layout.objectId);

    auto s = std::make_unique<Series>();
    s->name = layout.name;
    s->elementSize = H5Tget_size(layout.type);
    s->scans = layout.scans;
    // Chunks of equal size: the last is stored whole, so it should hold
    // little beyond the series' end.
    const qint64 most = chunkBytes / qint64(s->elementSize);
    // Rounds up twice. For 2,000,000 scans of 2 bytes, most is 524,288, so 4 chunks are needed,
    // and each gets 500,000 scans rather than three full ones and a shorter fourth.
    const qint64 chunks = std::max<qint64>(1, (layout.scans + most - 1) / most);
    s->chunkElements = std::max<qint64>(1, (layout.scans + chunks - 1) / chunks);
    const hsize_t extent = hsize_t(layout.scans);
    const Handle space(check(H5Screate_simple(1, &extent, nullptr), "a space"));
    // A series without samples cannot be chunked: its chunk would be larger than it.
    const Handle list = layout.scans > 0 ? chunkedList(hsize_t(s->chunkElements), level, s->elementSize)
                                         : datasetList();
    s->dataset = std::make_shared<Handle>(
            check(H5Dcreate2(group, "data", layout.type, space, H5P_DEFAULT, list, H5P_DEFAULT), "a series"));
    addText(*s->dataset, "continuity", layout.continuity);
    addDouble(*s->dataset, "conversion", layout.conversion);
    addDouble(*s->dataset, "offset", layout.offset);
    addDouble(*s->dataset, "resolution", -1.0);
    addText(*s->dataset, "unit", layout.unit);

    const Handle start = writeScalar(group, QStringLiteral("starting_time"), layout.startingTime);
    addDouble(start, "rate", layout.rate);
    addText(start, "unit", QStringLiteral("seconds"));

    series.push_back(std::move(s));
    // Indices count up from 0 in order of creation and hold until close or discard empties the
    // list.
    return int(series.size()) - 1;
}

void NwbSeries::append(int index, const void *values, qint64 count)
{
    Series &s = *series.at(size_t(index));
    // Tested before anything is copied, so a refused call leaves the series as it was.
    if (count < 0 || count > s.scans - s.written)
        throw Failure("more samples than the series has scans");
    auto *bytes = static_cast<const unsigned char *>(values);
    while (count > 0) {
        // A chunk may be filled by several calls, and one call may fill several chunks.
        if (!s.filling) {
            s.filling = std::make_shared<ChunkCompressor::Chunk>();
            s.filling->elementSize = s.elementSize;
            s.filling->level = level;
            s.filling->bytes.reserve(size_t(s.chunkElements) * s.elementSize);
        }
        const qint64 held = qint64(s.filling->bytes.size() / s.elementSize);
        const qint64 take = std::min(count, s.chunkElements - held);
        s.filling->bytes.insert(s.filling->bytes.end(), bytes, bytes + take * qint64(s.elementSize));
        bytes += take * qint64(s.elementSize);
        count -= take;
        s.written += take;
        // The second test sends a short last chunk as soon as the final scan arrives, so close
        // finds nothing left in filling for a complete series.
        if (held + take == s.chunkElements || s.written == s.scans)
            sendChunk(s);
    }
}

const QString &NwbSeries::name(int index) const
{
    return series.at(size_t(index))->name;
}

qint64 NwbSeries::scans(int index) const
{
    return series.at(size_t(index))->scans;
}

bool NwbSeries::isComplete() const
{
    return std::all_of(series.begin(), series.end(), [](const auto &s) { return s->written == s->scans; });
}

void NwbSeries::sendChunk(Series &s)
{
    // The move leaves filling null, which makes append start a new chunk.
    std::shared_ptr<ChunkCompressor::Chunk> chunk = std::move(s.filling);
    // The last chunk is stored whole, its tail zeros.
    chunk->bytes.resize(size_t(s.chunkElements) * s.elementSize, 0);
    // The chunk's first scan, a multiple of chunkElements as HDF5 requires. With chunks of 500,000
    // and 1,000,000 written, 999,999 / 500,000 gives 1 and the offset 500,000; without the minus
    // one, a full chunk would land one place too far.
    const hsize_t offset = hsize_t((s.written - 1) / s.chunkElements * s.chunkElements);
    if (level >= 0)
        compressor.submit(chunk);
    else
        chunk->done = true;
    pending.push_back({s.dataset, offset, chunk});
    writeReady(false);
}

void NwbSeries::writeReady(bool all)
{
    // With 4 threads, 8 chunks may be queued behind an unfinished front; the ninth makes the
    // caller wait for the front, which bounds the memory used.
    const size_t mostWaiting = size_t(2 * std::max(1, compressor.threadCount()));
    while (!pending.empty()) {
        const Pending &front = pending.front();
        if (!front.chunk->done) {
            if (!all && pending.size() <= mostWaiting)
                return;
            compressor.wait(*front.chunk);
        }
        writeChunk(front);
        pending.pop_front();
    }
}

void NwbSeries::writeChunk(const Pending &p)
{
    if (p.chunk->failed)
        throw Failure("a chunk could not be compressed");
    // The bytes bypass HDF5's filters and type conversion, so they must already be in the
    // dataset's little-endian type and filtered as chunkedList set up. The mask 0 says that no
    // filter was skipped.
    check(H5Dwrite_chunk(*p.dataset, H5P_DEFAULT, 0, &p.offset, p.chunk->bytes.size(), p.chunk->bytes.data()),
          "a chunk of samples");
}

void NwbSeries::close()
{
    // Does not test for completeness, and samples still in filling would be lost;
    // NwbWriter::endSweep asks isComplete first.
    writeReady(true);
    series.clear();
}

void NwbSeries::discard()
{
    for (const Pending &p : pending) {
        if (!p.chunk->done)
            compressor.wait(*p.chunk);
    }
    pending.clear();
    series.clear();
}
