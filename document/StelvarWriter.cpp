#include "document/StelvarWriter.h"

#include "document/StelvarDocument.h"
#include "document/StelvarFormat.h"

#include <new>

namespace {

// A table costs 65,536 scalings and half a megabyte of fresh memory, and
// saves only a fraction of a scaling per sample (the scaling is vectorised,
// a lookup of random samples misses the cache): it pays for a channel of a
// million samples, not for one of a few hundred thousand.
const qint64 tableScansThreshold = 1 << 20;

QString timeTitle()
{
    return QStringLiteral("Time (s)");
}

QStringList channelNames(const DocumentModel &model)
{
    return model.channelNames + model.lineNames;
}

// Digital lines have no unit: an empty text, which the format keeps apart from a null one.
QStringList channelUnits(const DocumentModel &model)
{
    QStringList units = model.channelUnits;
    for (int i = 0; i < model.lineNames.size(); ++i)
        units.append(QLatin1String(""));
    return units;
}

// Column titles carry the unit; lines have none.
QStringList columnTitles(const DocumentModel &model)
{
    QStringList titles;
    for (int i = 0; i < model.channelNames.size(); ++i)
        titles.append(model.channelNames.at(i) + " (" + model.channelUnits.value(i) + ")");
    return titles + model.lineNames;
}

// The sizes of what StelvarDocument streams: a text is its length in bytes,
// then UTF-16 (a null text only the length); numbers as their types.
qint64 textBytes(const QString &text)
{
    return qint64(sizeof(quint32)) + qint64(sizeof(QChar)) * text.size();
}

const qint64 int16Bytes = sizeof(qint16);
const qint64 int32Bytes = sizeof(qint32);
const qint64 doubleBytes = sizeof(double);

qint64 columnHeadBytes(const QString &title)
{
    return int32Bytes + int32Bytes + textBytes(title);
}

qint64 channelRecordBytes(const QString &name, const QString &unit)
{
    return int32Bytes + textBytes(name) + int16Bytes + textBytes(StelvarDocument::recordedUnit(unit))
            + int16Bytes + textBytes(QLatin1String("")) + int32Bytes;
}

} // namespace

StelvarWriter::StelvarWriter(StelvarDocument &document) : document(document) {}

qint64 StelvarWriter::documentBytes(const DocumentModel &model)
{
    const int columns = model.columnsPerSweep();
    qint64 bytes = 3 * int32Bytes + columnHeadBytes(timeTitle()) + 2 * doubleBytes;

    qint64 sweepHeadBytes = 0;
    for (const QString &title : columnTitles(model))
        sweepHeadBytes += columnHeadBytes(title);
    qint64 sweeps = 0;
    for (const qint64 scans : model.sweepScans) {
        if (scans == 0)
            continue;
        bytes += sweepHeadBytes + columns * scans * doubleBytes;
        ++sweeps;
    }

    bytes += textBytes(QString()) + textBytes(model.source);
    bytes += int32Bytes + sweeps * columns * StelvarFormat::Trace::size;
    const QStringList names = channelNames(model);
    const QStringList units = channelUnits(model);
    bytes += int32Bytes;
    for (int i = 0; i < columns; ++i)
        bytes += channelRecordBytes(names.value(i), units.value(i));
    return bytes;
}

qint64 StelvarWriter::expectedBytes(const DocumentModel &model) const
{
    return documentBytes(model);
}

qint64 StelvarWriter::room() const
{
    return document.room();
}

// The counts are written as if every sweep were kept and put right by
// finish, so that the sweeps are read in one pass.
void StelvarWriter::begin(const DocumentModel &model, qint64 bytes)
{
    analogChannels = model.channelNames.size();
    titles = columnTitles(model);
    sourceNote = model.source;
    document.expectSize(bytes);
    buildTables(model);
    document.setChannels(channelNames(model), channelUnits(model));
    document.writeHeader(model.sweepScans.size() * model.columnsPerSweep() + 1);
    const double interval = 1.0 / model.sampleRate;
    document.writeTimeColumn(0, timeTitle(), interval, interval);
}

// Without room for tables every channel is scaled directly: slower, the
// same bits.
void StelvarWriter::buildTables(const DocumentModel &model)
{
    qint64 scansPerChannel = 0;
    for (const qint64 scans : model.sweepScans)
        scansPerChannel += scans;
    const qint64 budget = scansPerChannel < tableScansThreshold ? 0 : ScaledValueTables::defaultBudgetBytes;
    try {
        tables.build(model.scales, model.coefficients, budget);
    } catch (const std::bad_alloc &) {
        tables.build(model.scales, model.coefficients, 0);
    }
}

void StelvarWriter::beginSweep(int, qint64 scans)
{
    sweepStart = document.position();
    valuePositions.resize(titles.size());
    for (int i = 0; i < titles.size(); ++i)
        valuePositions[i] = document.reserveDataColumn(int(scans), titles.at(i));
    sweepEnd = document.position();
}

void StelvarWriter::convert(SweepBlock &block) const
{
    const size_t scans = size_t(block.scans);
    if (block.firstChannel >= analogChannels) {
        const int firstLine = block.firstChannel - analogChannels;
        for (int c = 0; c < block.channels; ++c)
            ScaledValueTables::convertLine(block.bits.get(), block.scans, firstLine + c,
                                           block.values.get() + size_t(c) * scans);
        return;
    }
    for (int c = 0; c < block.channels; ++c) {
        const size_t offset = size_t(c) * scans;
        tables.convert(block.firstChannel + c, block.raw.get() + offset, block.scans,
                       block.values.get() + offset);
    }
}

void StelvarWriter::writeBlock(const SweepBlock &block)
{
    for (int c = 0; c < block.channels; ++c) {
        const qint64 position = valuePositions.at(block.firstChannel + c)
                + block.firstScan * qint64(sizeof(quint64));
        document.writeValuesAt(position, block.values.get() + size_t(c) * size_t(block.scans),
                               block.scans);
    }
}

bool StelvarWriter::writesBlocksAtOnce() const
{
    return document.writesAtPositions();
}

void StelvarWriter::endSweep(bool kept)
{
    if (kept)
        document.moveTo(sweepEnd);
    else
        document.cutBackTo(sweepStart);
}

void StelvarWriter::finish(const QVector<qint64> &keptScans)
{
    const int columns = titles.size();
    const int sweeps = keptScans.size();
    document.updateColumnCount(sweeps * columns + 1);
    document.updateTimePointCount(keptScans.isEmpty() ? 0 : int(keptScans.first()));
    document.writeNotes(QString(), sourceNote);
    document.writeTraceRecords(columns, sweeps);
    document.writeChannelRecords(columns);
}
