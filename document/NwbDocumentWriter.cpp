/*
 * Feeds a recording's blocks to the NWB writer, which takes each channel's samples in scan order.
 * setTarget comes first, since sizes, conversion and writing all depend on its content; begin then
 * fills in the sweep lengths and builds the tables that convert reads. Within a sweep, writeBlock
 * passes on the blocks that are next in their band and holds back those that come early. Failures
 * are not returned: the calls carry on, and the first one is kept for error().
 */
#include "document/NwbDocumentWriter.h"

#include "platform/ProcessLimits.h"
#include "platform/WorkerFiles.h"

#include <QtEndian>

namespace {
// Above what the file's groups, attributes, cached namespaces and table of
// sweeps take.
const qint64 fixedBytes = qint64(8) << 20;
}

NwbDocumentWriter::NwbDocumentWriter(int compressionThreads) : writer(compressionThreads) {}

void NwbDocumentWriter::setTarget(int target, const NwbContent &fileContent)
{
    descriptor = target;
    content = fileContent;
    problem.clear();
}

QString NwbDocumentWriter::error() const
{
    return problem;
}

void NwbDocumentWriter::fail(const QString &why)
{
    // Later failures often follow from the first, so only that one is kept.
    if (problem.isEmpty())
        problem = why;
}

// At most: compression only makes the file smaller.
qint64 NwbDocumentWriter::expectedBytes(const DocumentModel &model) const
{
    // A digital line takes one byte per scan, a raw channel 2 and a converted one 8. With 3 lines,
    // 2 raw channels and 1 converted, a scan takes 3 + 4 + 8 = 15 bytes, so 1000 scans add 15000
    // to the fixed part.
    qint64 bytesPerScan = model.lineNames.size();
    for (int c = 0; c < model.channelNames.size(); ++c)
        bytesPerScan += content.channels.value(c).storesRaw() ? 2 : 8;
    qint64 scans = 0;
    for (qint64 sweepScans : model.sweepScans)
        scans += sweepScans;
    return fixedBytes + bytesPerScan * scans;
}

qint64 NwbDocumentWriter::room() const
{
    qint64 free = freeBytesOf(descriptor);
    const qint64 limit = ProcessLimits::fileSizeLimit();
    // A negative figure means unknown or no limit: the other one then counts alone, and the result
    // stays negative when neither is known.
    if (limit >= 0)
        free = free < 0 ? limit : qMin(free, limit);
    return free;
}

void NwbDocumentWriter::begin(const DocumentModel &model, qint64)
{
    // The lengths must be in content before the writer begins with it; a sweep the model lacks
    // gets 0.
    for (int s = 0; s < content.sweeps.size(); ++s)
        content.sweeps[s].scans = model.sweepScans.value(s);
    tables.build(model.scales, model.coefficients);
    if (!writer.begin(descriptor, content))
        fail(writer.error());
}

void NwbDocumentWriter::beginSweep(int sweep, qint64 scans)
{
    nextScan.clear();
    waiting.clear();
    // The lengths were settled in begin, so a sweep that now differs is refused before the writer
    // starts on it.
    if (scans != content.sweeps.value(sweep).scans)
        fail(QStringLiteral("the NWB file could not be written: a sweep changed its length"));
    else if (!writer.beginSweep(sweep))
        fail(writer.error());
}

// Raw samples go as they are; a polynomial channel's values as little-endian
// doubles.
void NwbDocumentWriter::convert(SweepBlock &block) const
{
    for (int c = 0; c < block.channels; ++c) {
        const int channel = block.firstChannel + c;
        if (channel >= content.channels.size() || content.channels.at(channel).storesRaw())
            continue;
        // A block holds its channels one after another, scans samples each: with 500 scans, the
        // channel at c = 2 starts at 1000.
        const qint64 first = qint64(c) * block.scans;
        quint64 *values = block.values.get() + first;
        tables.convert(channel, block.raw.get() + first, block.scans, values);
        // The tables give big-endian bit patterns; they are put in the machine's own order because
        // write reads them as doubles.
        for (int k = 0; k < block.scans; ++k)
            values[k] = qFromBigEndian(values[k]);
    }
}

void NwbDocumentWriter::writeBlock(const SweepBlock &block)
{
    // emplace leaves an existing entry alone, so 0 is the start only for a band's first block in
    // this sweep.
    const qint64 expected = nextScan.emplace(block.firstChannel, 0).first->second;
    if (block.firstScan != expected) {
        // The samples are copied because the block is the caller's and is only lent for this call.
        // Digital bits are one word per scan, whatever the number of lines.
        Waiting early{block.firstChannel, block.channels, block.firstScan, block.scans, {}, {}, {}};
        const size_t samples = size_t(block.channels) * size_t(block.scans);
        if (block.firstChannel >= content.channels.size()) {
            early.bits.assign(block.bits.get(), block.bits.get() + block.scans);
        } else {
            early.raw.assign(block.raw.get(), block.raw.get() + samples);
            early.values.assign(block.values.get(), block.values.get() + samples);
        }
        waiting.emplace(std::make_pair(block.firstChannel, block.firstScan), std::move(early));
        return;
    }
    write(block.firstChannel, block.channels, block.scans, block.raw.get(), block.values.get(), block.bits.get());
    // Blocks of 100 scans arriving at 0, 200 and 100: the first is written, the second waits, the
    // third moves the band on to 200, and writeWaiting then writes the one held back.
    nextScan[block.firstChannel] = expected + block.scans;
    writeWaiting();
}

void NwbDocumentWriter::writeWaiting()
{
    for (auto next = waiting.begin(); next != waiting.end();) {
        const Waiting &w = next->second;
        if (nextScan[w.firstChannel] != w.firstScan) {
            ++next;
            continue;
        }
        write(w.firstChannel, w.channels, w.scans, w.raw.data(), w.values.data(), w.bits.data());
        // w refers into the entry, so it is used for the last time before the erase. The search
        // then starts over, since this write may have made another block due.
        nextScan[w.firstChannel] = w.firstScan + w.scans;
        waiting.erase(next);
        next = waiting.begin();
    }
}

void NwbDocumentWriter::write(int firstChannel, int channels, int scans, const qint16 *raw, const quint64 *values,
                              const quint32 *bits)
{
    const int analog = content.channels.size();
    if (firstChannel >= analog) {
        // Every band of lines carries all of them: the first writes them.
        if (firstChannel == analog && !writer.writeLines(bits, scans))
            fail(writer.error());
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const int channel = firstChannel + c;
        const qint64 first = qint64(c) * scans;
        const bool ok = content.channels.at(channel).storesRaw()
                ? writer.writeSamples(channel, raw + first, scans)
                : writer.writeValues(channel, reinterpret_cast<const double *>(values + first), scans);
        if (!ok)
            fail(writer.error());
    }
}

bool NwbDocumentWriter::writesBlocksAtOnce() const
{
    // writeBlock changes nextScan and waiting without a lock, and the order of writing depends on
    // both.
    return false;
}

void NwbDocumentWriter::endSweep(bool kept)
{
    // Blocks can still be waiting when a sweep is given up part-way; they must not reach the next
    // one.
    waiting.clear();
    if (!(kept ? writer.endSweep() : writer.dropSweep()))
        fail(writer.error());
}

// The kept scans are not needed here: endSweep has already told the writer, sweep by sweep, what
// to keep.
void NwbDocumentWriter::finish(const QVector<qint64> &)
{
    if (!writer.finish())
        fail(writer.error());
}
