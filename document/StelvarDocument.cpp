#include "document/StelvarDocument.h"

#include "document/StelvarFormat.h"
#include "platform/PositionedWrite.h"
#include "platform/ProcessLimits.h"
#include "platform/WorkerFiles.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>

#include <cstring>

namespace {

// 2 MiB per write: few enough system calls to keep pace with a plain write,
// and far above the size from which the file skips its own buffer.
const int valuesPerBlock = 262144;
// Larger documents are written in place: memory stays bounded, and their
// writes are few beside their size, while each page held in memory as well
// as in the file costs a fault of its own.
const qint64 mostBytesInMemory = qint64(1) << 20;

using namespace StelvarFormat;

} // namespace

StelvarDocument::StelvarDocument() = default;

StelvarDocument::~StelvarDocument()
{
    discard();
}

bool StelvarDocument::open(const QString &fileName)
{
    discard();
    // Only a regular file may be replaced: never a folder, a device or a
    // FIFO, nor a link to one.
    const QFileInfo existing(fileName);
    if ((existing.exists() || existing.isSymLink()) && !existing.isFile())
        return false;
    file.setFileName(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    output = &file;
    startWriting(&file);
    return true;
}

bool StelvarDocument::openDescriptor(int descriptor)
{
    discard();
    if (!descriptorFile.open(descriptor, QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return false;
    output = &descriptorFile;
    startWriting(&descriptorFile);
    return true;
}

QString StelvarDocument::recordedUnit(const QString &unit)
{
    static const QString prefixes = QLatin1String(unitPrefixes);
    if (unit.size() > 1 && prefixes.contains(unit.at(0)))
        return unit.mid(1);
    return unit;
}

// Pinned so that every Qt 5 build writes the same bytes.
void StelvarDocument::setUpStream(QDataStream &out)
{
    out.setVersion(QDataStream::Qt_5_12);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void StelvarDocument::startWriting(QIODevice *target)
{
    device = target;
    stream.setDevice(target);
    setUpStream(stream);
    stream.resetStatus();
    writeFailed = false;
}

bool StelvarDocument::close()
{
    if (!output->isOpen())
        return false;
    // The file's last buffered bytes only reach the disk here.
    const bool written = writeOutMemory() && output->flush() && allWritten();
    lastSize = written ? output->size() : 0;
    if (output == &descriptorFile) {
        descriptorFile.close();
        return written;
    }
    if (!written)
        file.cancelWriting();
    return file.commit();
}

qint64 StelvarDocument::closedSize() const
{
    return lastSize;
}

// A descriptor's file is removed by whoever created it.
void StelvarDocument::discard()
{
    memory.close();
    memory.setData(QByteArray());
    if (descriptorFile.isOpen())
        descriptorFile.close();
    if (!file.isOpen())
        return;
    file.cancelWriting();
    file.commit();
}

// The free space of the document's file system, and no more than the
// process may write into one file.
qint64 StelvarDocument::room() const
{
    if (!output->isOpen())
        return -1;
    qint64 free = output == &descriptorFile
            ? freeBytesOf(descriptorFile.handle())
            : QStorageInfo(QFileInfo(file.fileName()).absolutePath()).bytesAvailable();
    const qint64 limit = ProcessLimits::fileSizeLimit();
    if (limit >= 0)
        free = free < 0 ? limit : qMin(free, limit);
    return free;
}

void StelvarDocument::expectSize(qint64 bytes)
{
    if (device != output || device->pos() != 0 || bytes > mostBytesInMemory || !allWritten())
        return;
    memory.setData(QByteArray());
    memory.buffer().reserve(int(bytes));
    memory.open(QIODevice::ReadWrite);
    startWriting(&memory);
}

// The document put together in memory, to its file in one piece.
bool StelvarDocument::writeOutMemory()
{
    if (device != &memory)
        return true;
    const QByteArray bytes = memory.buffer();
    bool written = allWritten() && output->write(bytes) == bytes.size();
    memory.close();
    memory.setData(QByteArray());
    startWriting(output);
    writeFailed = !written;
    return written;
}

void StelvarDocument::setChannels(const QStringList &channelNames, const QStringList &channelUnits)
{
    names = channelNames;
    units = channelUnits;
}

void StelvarDocument::writeHeader(int columnCount)
{
    stream << magic << version << qint32(columnCount);
}

void StelvarDocument::writeTimeColumn(int pointCount, const QString &title, double firstValue, double increment)
{
    stream << qint32(pointCount) << timeColumnLayout << title << firstValue << increment;
}

void StelvarDocument::writeDataColumn(int pointCount, const QString &title, const double *values)
{
    stream << qint32(pointCount) << dataColumnLayout << title;
    if (pointCount > 0)
        writeValues(pointCount, values);
}

void StelvarDocument::writeNotes(const QString &firstNote, const QString &secondNote)
{
    stream << firstNote << secondNote;
}

// One record is streamed; every trace copies it with its own two indices.
// Field by field, each record cost forty writes to the device.
void StelvarDocument::writeTraceRecords(int channelCount, int sweepCount)
{
    stream << qint32(channelCount * sweepCount);
    QByteArray record = traceRecord();
    int columnIndex = 1;
    for (int sweep = 0; sweep < sweepCount; ++sweep) {
        for (int channel = 0; channel < channelCount; ++channel) {
            qToBigEndian(qint32(columnIndex + channel), record.data() + Trace::columnIndexOffset);
            qToBigEndian(qint32(channel), record.data() + Trace::channelIndexOffset);
            stream.writeRawData(record.constData(), record.size());
        }
        columnIndex += channelCount;
    }
}

void StelvarDocument::writeChannelRecords(int channelCount)
{
    // Entries missing from either list are written as empty texts, so the
    // section always holds as many records as it announces.
    const QString emptyText = QLatin1String("");
    stream << qint32(channelCount);
    for (int i = 0; i < channelCount; ++i) {
        stream << Channel::kind << names.value(i, emptyText) << Channel::nameCode
               << recordedUnit(units.value(i, emptyText)) << Channel::unitCode
               << emptyText << qint32(i);
    }
}

void StelvarDocument::updateColumnCount(int columnCount)
{
    overwriteInt32(columnCountOffset, columnCount);
}

void StelvarDocument::updateTimePointCount(int pointCount)
{
    overwriteInt32(timePointCountOffset, pointCount);
}

qint64 StelvarDocument::position() const
{
    return device->pos();
}

qint64 StelvarDocument::reserveDataColumn(int pointCount, const QString &title)
{
    stream << qint32(pointCount) << dataColumnLayout << title;
    const qint64 values = device->pos();
    moveTo(values + qint64(qMax(pointCount, 0)) * qint64(sizeof(quint64)));
    return values;
}

bool StelvarDocument::writesAtPositions() const
{
    return device == output && PositionedWrite::available();
}

// Written in place, the file's buffer is empty here: the sweep's columns
// were laid out by seeking past them, and a seek writes what was buffered.
void StelvarDocument::writeValuesAt(qint64 position, const quint64 *bigEndianValues, qint64 count)
{
    if (!allWritten())
        return;
    const qint64 size = count * qint64(sizeof(quint64));
    if (writesAtPositions()) {
        if (!PositionedWrite::writeAt(output->handle(), bigEndianValues, size, position))
            writeFailed = true;
        return;
    }
    if (!device->seek(position)
        || device->write(reinterpret_cast<const char *>(bigEndianValues), size) != size)
        writeFailed = true;
}

void StelvarDocument::moveTo(qint64 position)
{
    // Past the end, the file grows with the next write; the document in
    // memory grows at once, in zeros.
    if (!device->seek(position))
        writeFailed = true;
}

void StelvarDocument::cutBackTo(qint64 position)
{
    if (device == &memory) {
        memory.buffer().truncate(int(position));
        if (!memory.seek(position))
            writeFailed = true;
        return;
    }
    if (!output->resize(position) || !output->seek(position))
        writeFailed = true;
}

// A trace record with both of its indices 0.
QByteArray StelvarDocument::traceRecord()
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    setUpStream(out);
    out << Trace::kind << Trace::xColumn << qint32(0) << Trace::noColumn << Trace::noColumn << qint32(0)
        << Trace::axis;
    for (int i = 0; i < Trace::originValues; ++i)
        out << 0.0;
    out << Trace::xScale << Trace::yScale;
    for (int i = 0; i < Trace::marginValues; ++i)
        out << 0.0;
    out << Trace::colour << Trace::lineStyle << Trace::lineWidth << Trace::visible
        << Trace::markerStyle << Trace::markerSize << Trace::connected;
    for (int i = 0; i < Trace::spareFields; ++i)
        out << qint32(0);
    out << Trace::end;
    return record;
}

// Same bytes as streaming the doubles one by one, but a whole block per write.
void StelvarDocument::writeValues(int pointCount, const double *values)
{
    // After a failed write the stream writes nothing more; neither do we.
    if (!allWritten())
        return;

    if (blockBuffer.size() < valuesPerBlock)
        blockBuffer.resize(valuesPerBlock);
    quint64 *block = blockBuffer.data();

    for (qint64 start = 0; start < pointCount; start += valuesPerBlock) {
        const int count = int(qMin<qint64>(valuesPerBlock, pointCount - start));
        const double *source = values + start;
        for (int i = 0; i < count; ++i) {
            quint64 bits;
            std::memcpy(&bits, source + i, sizeof bits);
            block[i] = qToBigEndian(bits);
        }
        const qint64 size = qint64(count) * qint64(sizeof(quint64));
        if (device->write(reinterpret_cast<const char *>(block), size) != size) {
            writeFailed = true;
            return;
        }
    }
}

void StelvarDocument::overwriteInt32(qint64 offset, qint32 value)
{
    const qint64 end = device->pos();
    if (!device->seek(offset)) {
        writeFailed = true;
        return;
    }
    stream << value;
    if (!device->seek(end))
        writeFailed = true;
}

bool StelvarDocument::allWritten() const
{
    return !writeFailed && stream.status() == QDataStream::Ok;
}
