#include "document/StelvarSizeCheck.h"

#include "document/StelvarFormat.h"

#include <QtEndian>

namespace {

using Verdict = StelvarSizeCheck::Verdict;

const quint32 nullText = 0xFFFFFFFF;
const qint64 valueBytes = 8;

// Steps through the document field by field, never past its end.
class Walk
{
public:
    Walk(qint64 fileBytes, const StelvarSizeCheck::Reader &read) : fileBytes(fileBytes), read(read) {}

    // Reads the next big-endian int32 and moves past it.
    bool int32At(qint32 &value) { return fieldAt(position, value) && skip(4); }
    // A text's length field and the text after it: a null text is its field alone.
    bool skipText()
    {
        qint32 length = 0;
        if (!int32At(length))
            return false;
        if (quint32(length) == nullText)
            return true;
        if (length % 2 != 0) {
            verdict = Verdict::Malformed;
            return false;
        }
        return skip(quint32(length));
    }
    // Moves on; past the file's end only as the last step.
    bool skip(qint64 bytes)
    {
        position += bytes;
        if (position <= fileBytes)
            return true;
        verdict = Verdict::Truncated;
        return false;
    }
    bool fieldAt(qint64 offset, qint32 &value)
    {
        char bytes[4];
        if (offset + 4 > fileBytes || !read(offset, bytes, 4)) {
            verdict = Verdict::Truncated;
            return false;
        }
        bytesRead += 4;
        value = qFromBigEndian<qint32>(bytes);
        return true;
    }
    bool fail()
    {
        verdict = Verdict::Malformed;
        return false;
    }

    qint64 position = 0;
    qint64 bytesRead = 0;
    Verdict verdict = Verdict::Whole;

private:
    qint64 fileBytes;
    const StelvarSizeCheck::Reader &read;
};

bool walkColumns(Walk &walk, qint32 &columns)
{
    qint32 magic = 0;
    qint32 version = 0;
    if (!walk.int32At(magic) || !walk.int32At(version) || !walk.int32At(columns))
        return false;
    if (magic != StelvarFormat::magic || version != StelvarFormat::version || columns < 1)
        return walk.fail();
    qint32 points = 0;
    qint32 layout = 0;
    if (!walk.int32At(points) || !walk.int32At(layout))
        return false;
    if (points < 0 || layout != StelvarFormat::timeColumnLayout)
        return walk.fail();
    if (!walk.skipText() || !walk.skip(2 * valueBytes))
        return false;
    for (qint32 column = 1; column < columns; ++column) {
        if (!walk.int32At(points) || !walk.int32At(layout))
            return false;
        if (points < 0 || layout != StelvarFormat::dataColumnLayout)
            return walk.fail();
        if (!walk.skipText() || !walk.skip(points * valueBytes))
            return false;
    }
    return true;
}

// Notes, a trace per data column, then a record per channel of a sweep: the
// data columns are whole sweeps of that many channels.
bool walkRecords(Walk &walk, qint32 dataColumns)
{
    qint32 traces = 0;
    qint32 channels = 0;
    if (!walk.skipText() || !walk.skipText() || !walk.int32At(traces))
        return false;
    if (traces != dataColumns)
        return walk.fail();
    if (!walk.skip(qint64(traces) * StelvarFormat::Trace::size) || !walk.int32At(channels))
        return false;
    if (channels < 0 || (channels == 0 ? dataColumns != 0 : dataColumns % channels != 0))
        return walk.fail();
    for (qint32 channel = 0; channel < channels; ++channel) {
        qint32 kind = 0;
        if (!walk.int32At(kind))
            return false;
        if (kind != StelvarFormat::Channel::kind)
            return walk.fail();
        // Name, its code (int16), unit, its code, comment, the channel's index.
        if (!walk.skipText() || !walk.skip(2) || !walk.skipText() || !walk.skip(2) || !walk.skipText()
            || !walk.skip(4))
            return false;
    }
    return true;
}

} // namespace

StelvarSizeCheck::Result StelvarSizeCheck::check(qint64 fileBytes, const Reader &read)
{
    Walk walk(fileBytes, read);
    qint32 columns = 0;
    Result result;
    const bool walked = walkColumns(walk, columns) && walkRecords(walk, columns - 1);
    result.bytesRead = walk.bytesRead;
    if (!walked) {
        result.verdict = walk.verdict;
        return result;
    }
    result.expectedBytes = walk.position;
    result.verdict = walk.position == fileBytes ? Verdict::Whole : Verdict::TrailingBytes;
    return result;
}
