#include "wavesurfer/BoundedDeflate.h"

#include "wavesurfer/Hdf5FileReader.h"

#include <hdf5.h>
#include <zlib.h>

#include <atomic>
#include <limits>

#ifdef STELVAR_HAVE_H5Z_REGISTER
extern "C" herr_t H5Z_register(const H5Z_class2_t *filterClass);
#endif

namespace {

std::atomic<qint64> chunkBytes{Hdf5FileReader::MaxChunkBytes};
// The filter runs on the thread that reads. Plain bytes: a thread-local
// object with a destructor corrupts the heap where threads end under MinGW.
thread_local char damage[96];

void noteDamage(const QString &text)
{
    qstrncpy(damage, text.toLatin1().constData(), sizeof damage);
}

// What the library's filter does when writing, so that fixtures and tools
// written in this process get the same bytes.
size_t deflateChunk(unsigned level, size_t size, size_t *bufferSize, void **buffer)
{
    uLongf outSize = compressBound(uLong(size));
    void *out = H5allocate_memory(outSize, false);
    if (!out)
        return 0;
    if (compress2(static_cast<Bytef *>(out), &outSize, static_cast<const Bytef *>(*buffer),
                  uLong(size), int(level)) != Z_OK) {
        H5free_memory(out);
        return 0;
    }
    H5free_memory(*buffer);
    *buffer = out;
    *bufferSize = outSize;
    return outSize;
}

// One pass into a buffer of exactly the declared size: the stream must end
// there, as a well-formed chunk's does. One byte more of room tells a stream
// that goes on from one that ends exactly.
size_t inflateChunk(size_t size, size_t *bufferSize, void **buffer)
{
    const qint64 limit = chunkBytes.load();
    if (limit <= 0 || size > std::numeric_limits<uInt>::max())
        return 0;
    void *out = H5allocate_memory(size_t(limit) + 1, false);
    if (!out)
        return 0;
    z_stream stream = {};
    stream.next_in = static_cast<Bytef *>(*buffer);
    stream.avail_in = uInt(size);
    stream.next_out = static_cast<Bytef *>(out);
    stream.avail_out = uInt(limit) + 1;
    int status = inflateInit(&stream);
    if (status == Z_OK)
        status = inflate(&stream, Z_FINISH);
    const size_t inflated = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || inflated != size_t(limit)) {
        if (inflated > size_t(limit))
            noteDamage(QStringLiteral("a chunk inflates to more than its %1 bytes").arg(limit));
        else if (status == Z_STREAM_END || status == Z_BUF_ERROR)
            noteDamage(QStringLiteral("a chunk inflates to %1 bytes, not its %2").arg(inflated).arg(limit));
        else
            noteDamage(QStringLiteral("a chunk does not inflate"));
        H5free_memory(out);
        return 0;
    }
    H5free_memory(*buffer);
    *buffer = out;
    *bufferSize = size_t(limit) + 1;
    return inflated;
}

size_t boundedDeflate(unsigned flags, size_t valueCount, const unsigned values[], size_t size,
                      size_t *bufferSize, void **buffer)
{
    if (flags & H5Z_FLAG_REVERSE)
        return inflateChunk(size, bufferSize, buffer);
    if (valueCount != 1 || values[0] > 9)
        return 0;
    return deflateChunk(values[0], size, bufferSize, buffer);
}

const H5Z_class2_t filterClass = {
    H5Z_CLASS_T_VERS, H5Z_FILTER_DEFLATE, 1, 1, "deflate, bounded", nullptr, nullptr,
    boundedDeflate,
};

} // namespace

namespace BoundedDeflate {

// The library's public registration refuses the ids of its own filters;
// its internal one, exported by its builds on Linux, replaces them.
bool install()
{
#ifdef STELVAR_HAVE_H5Z_REGISTER
    return H5Z_register(&filterClass) >= 0;
#else
    return false;
#endif
}

void expectChunkBytes(qint64 bytes)
{
    chunkBytes = qMin(bytes, Hdf5FileReader::MaxChunkBytes);
    damage[0] = '\0';
}

QString takeDamage()
{
    const QString text = QString::fromLatin1(damage);
    damage[0] = '\0';
    return text;
}

} // namespace BoundedDeflate
