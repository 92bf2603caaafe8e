/*
 * Builds small recordings in which declared sizes, filter settings or stored bytes disagree with
 * the data, and well-formed ones of unusual shape. A builder opens an Hdf5Fixture on the path,
 * writes the shared two-channel header, then adds its sweeps. What the library can express goes
 * through the fixture; the rest is done by storing a ready-made chunk or by patching the finished
 * file. Patching needs the fixture destroyed first, so those builders write inside an inner block.
 */
#include "HostileRecordings.h"

#include "Hdf5Fixture.h"
#include "SampleRecording.h"

#include <QFile>
#include <QtEndian>

#include <vector>

namespace {

// Two rows of this many 16-bit samples take 40000 bytes. The hex bytes 409c in shortCompactSweep
// are that size written out by hand, so they must change with this constant.
const hsize_t sweepScans = 10000;
const char *const secondSweep = "/sweep_0002/analogScans";

// Samples that fit in 11 bits, none repeating a neighbour.
std::vector<qint16> samples(size_t count)
{
    // Climbs from -600 to 600 and starts again: index 1200 gives 600, index 1201 gives -600.
    std::vector<qint16> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = qint16(int(i % 1201) - 600);
    return values;
}

QByteArray littleEndian(const std::vector<quint32> &values)
{
    QByteArray bytes;
    for (const quint32 value : values) {
        const quint32 stored = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&stored), sizeof stored);
    }
    return bytes;
}

QByteArray littleEndian64(quint64 value)
{
    const quint64 stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), sizeof stored);
}

// Bytes that the file holds once, replaced in place; what the library's API
// cannot write is written so.
void patch(const QString &path, const QByteArray &from, const QByteArray &to, int shift = 0)
{
    // The search has to match exactly once, or the wrong bytes might be changed, so a missing or
    // repeated match ends the program. As many bytes as the replacement holds are overwritten,
    // even when the pattern is longer: the rest of the pattern just pins down the place. The file
    // keeps its length, and with it the addresses stored inside.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        qFatal("HostileRecordings: cannot open %s", qPrintable(path));
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(from);
    if (at < 0 || bytes.indexOf(from, at + 1) >= 0)
        qFatal("HostileRecordings: the bytes to patch are not found once in %s", qPrintable(path));
    bytes.replace(at + shift, to.size(), to);
    if (!file.seek(0) || file.write(bytes) != bytes.size())
        qFatal("HostileRecordings: cannot patch %s", qPrintable(path));
}

// The parameters the library stored for the filter of a data set.
std::vector<quint32> storedParameters(const QString &path, const char *dataSetPath, H5Z_filter_t filter)
{
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataSet = H5Dopen2(file, dataSetPath, H5P_DEFAULT);
    const hid_t creation = H5Dget_create_plist(dataSet);
    unsigned flags = 0;
    // Goes in as the room in values and comes back as the number of parameters the filter has.
    size_t count = 32;
    unsigned values[32] = {};
    unsigned config = 0;
    const herr_t status = H5Pget_filter_by_id2(creation, filter, &flags, &count, values, 0, nullptr, &config);
    H5Pclose(creation);
    H5Dclose(dataSet);
    H5Fclose(file);
    if (status < 0)
        qFatal("HostileRecordings: no filter %d in %s", filter, qPrintable(path));
    return std::vector<quint32>(values, values + count);
}

// Makes the whole sweep one chunk, so that a single set of filter sizes governs all its samples.
// The caller closes the returned property list.
hid_t chunkedCreation(HostileRecordings::Filter filter)
{
    const hsize_t chunk[2] = {2, sweepScans};
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 2, chunk);
    switch (filter) {
    case HostileRecordings::Filter::Nbit:
        H5Pset_nbit(creation);
        break;
    case HostileRecordings::Filter::ScaleOffset:
        H5Pset_scaleoffset(creation, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT);
        break;
    case HostileRecordings::Filter::Szip:
        H5Pset_szip(creation, H5_SZIP_NN_OPTION_MASK, 32);
        break;
    }
    return creation;
}

}

namespace HostileRecordings {

bool canWrite(Filter filter)
{
    const H5Z_filter_t id = filter == Filter::Nbit        ? H5Z_FILTER_NBIT
                            : filter == Filter::ScaleOffset ? H5Z_FILTER_SCALEOFFSET
                                                            : H5Z_FILTER_SZIP;
    // A filter may be present for decoding alone, so being available is not enough: the encoder's
    // bit must be set too.
    unsigned config = 0;
    return H5Zfilter_avail(id) > 0 && H5Zget_filter_info(id, &config) >= 0
            && (config & H5Z_FILTER_CONFIG_ENCODE_ENABLED);
}

// The version is set here because SampleRecording would otherwise write the usual one of its
// layout. Without coefficients, that table is missing from the file while names, units and scales
// stay.
void writeHeader(Hdf5Fixture &file, double rate, bool coefficients)
{
    SampleRecording header;
    header.version = "1.0.2";
    header.sampleRate = rate;
    header.names = QStringList{"AI0", "AI1"};
    header.units = QStringList{"V", "mV"};
    header.scales = {1.0, 2.0};
    header.coefficients = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    if (!coefficients)
        header.leftOut = QStringList{"AIScalingCoefficients"};
    header.writeHeader(file);
}

// With log2Scans 30 the data set declares 2 x 1073741824 samples, 4 GiB, while the eight values
// written touch just the first chunk, 16384 bytes. The block is four scans wide, so log2Scans must
// be at least 2.
void hugeSweepOneChunk(const QString &path, int log2Scans)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.sparseInt16s("/sweep_0001/analogScans", {2, hsize_t(1) << log2Scans}, {2, 4096});
    file.int16Block("/sweep_0001/analogScans", {0, 0}, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
}

void hardLinkedSweeps(const QString &path, int links)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.int16s("/sweep_0001/analogScans", {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
    // The sweep itself is number 1, so three links become sweep_0002 to sweep_0004.
    for (int i = 2; i <= links + 1; ++i)
        file.hardLink(qPrintable(QString("/sweep_%1").arg(i, 4, 10, QChar('0'))), "/sweep_0001");
}

void zipBomb(const QString &path, int inflatedBytes)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    // A chunk should decode to 2 x 1024 x 2 = 4096 bytes. Both get the same stream, which inflates
    // to inflatedBytes whatever the data set declares.
    file.sparseInt16s("/sweep_0001/analogScans", {2, 2048}, {2, 1024}, 0, true);
    // Without qCompress's own four bytes of length, a zlib stream.
    const QByteArray bomb = qCompress(QByteArray(inflatedBytes, '\0'), 9).mid(4);
    file.rawChunk("/sweep_0001/analogScans", {0, 0}, bomb);
    file.rawChunk("/sweep_0001/analogScans", {0, 1024}, bomb);
}

void hugeChunk(const QString &path)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    // One chunk would decode to 2 x 2^27 samples of 2 bytes, 512 MiB, and the sweep spans two of
    // them.
    file.sparseInt16s("/sweep_0001/analogScans", {2, hsize_t(1) << 28}, {2, hsize_t(1) << 27}, 0, true);
}

void shortDecodingSweep(const QString &path, Filter filter, int elementsShort, bool sweepBefore)
{
    const char *const sweep = sweepBefore ? secondSweep : "/sweep_0001/analogScans";
    const size_t count = 2 * sweepScans;
    {
        // This block closes the file before its parameters are read back and patched below.
        Hdf5Fixture file(path);
        writeHeader(file);
        if (sweepBefore)
            file.chunkedInt16s("/sweep_0001/analogScans", {2, sweepScans}, samples(count), {2, sweepScans}, true);
        // The nbit filter packs only the bits a type's precision keeps.
        const hid_t type = H5Tcopy(H5T_STD_I16LE);
        // Twelve bits hold -2048 to 2047, so the samples survive the packing unchanged.
        H5Tset_precision(type, 12);
        const hid_t creation = chunkedCreation(filter);
        file.int16sWith(sweep, {2, sweepScans}, samples(count), creation, type);
        // szip keeps the decoded size in the chunk: a chunk of a shorter data
        // set takes the place of the whole one.
        if (filter == Filter::Szip && elementsShort > 0) {
            // With elementsShort 100 the scratch data set has 19900 samples in one chunk. Its
            // filtered bytes replace the sweep's chunk, while the sweep still declares 20000.
            const hsize_t shortCount = count - hsize_t(elementsShort);
            const hid_t shortCreation = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_chunk(shortCreation, 1, &shortCount);
            H5Pset_szip(shortCreation, H5_SZIP_NN_OPTION_MASK, 32);
            file.int16sWith("/scratch", {shortCount}, samples(shortCount), shortCreation, type);
            file.rawChunk(sweep, {0, 0}, file.storedChunk("/scratch", {0}));
            file.unlink("/scratch");
            H5Pclose(shortCreation);
        }
        H5Pclose(creation);
        H5Tclose(type);
    }
    if (filter == Filter::Szip || elementsShort == 0)
        return;
    // The nbit and scaleoffset filters take the count of elements to decode
    // from their stored parameters, the third of them.
    const H5Z_filter_t id = filter == Filter::Nbit ? H5Z_FILTER_NBIT : H5Z_FILTER_SCALEOFFSET;
    const std::vector<quint32> stored = storedParameters(path, sweep, id);
    std::vector<quint32> changed = stored;
    // With elementsShort 100 this turns 20000 into 19900. The whole parameter list serves as the
    // search pattern, because the count alone could occur elsewhere in the file.
    changed[2] -= quint32(elementsShort);
    patch(path, littleEndian(stored), littleEndian(changed));
}

void checksummedSweep(const QString &path, bool checksumFirst)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    const hsize_t chunk[2] = {2, sweepScans};
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 2, chunk);
    // Filters run in the order they are added when writing, and in reverse when reading, so this
    // order decides which bytes the checksum covers.
    if (checksumFirst)
        H5Pset_fletcher32(creation);
    H5Pset_deflate(creation, 6);
    if (!checksumFirst)
        H5Pset_fletcher32(creation);
    file.int16sWith("/sweep_0001/analogScans", {2, sweepScans}, samples(2 * sweepScans), creation);
    H5Pclose(creation);
}

void wrongChecksum(const QString &path)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    const hsize_t chunk[2] = {2, sweepScans};
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 2, chunk);
    H5Pset_fletcher32(creation);
    file.int16sWith("/sweep_0001/analogScans", {2, sweepScans}, samples(2 * sweepScans), creation);
    H5Pclose(creation);
    QByteArray stored = file.storedChunk("/sweep_0001/analogScans", {0, 0});
    // Byte 100 is the low byte of sample 50, so -550 becomes -566. The chunk goes back as given,
    // with the checksum of the old samples still at its end.
    stored[100] = char(stored.at(100) ^ 0x10);
    file.rawChunk("/sweep_0001/analogScans", {0, 0}, stored);
}

void shortCompactSweep(const QString &path)
{
    const std::vector<qint16> values = samples(2 * sweepScans);
    {
        Hdf5Fixture file(path);
        writeHeader(file);
        const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
        // Compact data sit in the object header, which limits them to less than 64 KiB; 40000
        // bytes fit.
        H5Pset_layout(creation, H5D_COMPACT);
        file.int16sWith("/sweep_0001/analogScans", {2, sweepScans}, values, creation);
        H5Pclose(creation);
    }
    // The layout message keeps the compact data's size in the two bytes
    // before them.
    const QByteArray data(reinterpret_cast<const char *>(values.data()), 64);
    const quint16 shortSize = qToLittleEndian(quint16(2000));
    // The samples repeat after 1201 values, so the first 64 bytes alone would match many times;
    // the size in front makes the match unique. Just those two bytes are replaced.
    patch(path, QByteArray::fromHex("409c") + data,
          QByteArray(reinterpret_cast<const char *>(&shortSize), sizeof shortSize));
}

void contiguousPastTheEnd(const QString &path)
{
    haddr_t address = HADDR_UNDEF;
    {
        Hdf5Fixture file(path);
        writeHeader(file);
        file.int16s("/sweep_0001/analogScans", {2, sweepScans}, samples(2 * sweepScans));
        address = file.dataAddress("/sweep_0001/analogScans");
    }
    // The layout message holds the address, then the size.
    const quint64 fileBytes = quint64(QFile(path).size());
    // Address and size together form the pattern, but the replacement covers the address alone.
    // The size stays 40000 bytes, of which 1000 lie inside the file.
    patch(path, littleEndian64(address) + littleEndian64(2 * 2 * sweepScans),
          littleEndian64(fileBytes - 1000));
}

void manySweeps(const QString &path, int count)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    for (int i = 1; i <= count; ++i) {
        // Five digits keep the names equally long and in numeric order up to 99999 sweeps.
        file.int16s(qPrintable(QString("/sweep_%1/analogScans").arg(i, 5, 10, QChar('0'))), {2, 4},
                    {1, 2, 3, 4, 5, 6, 7, 8});
    }
}

// Gives 2 x scans chunks of 2 bytes: 1000 scans make 2000 chunks to look up for 4000 bytes of
// samples.
void tinyChunks(const QString &path, int scans)
{
    Hdf5Fixture file(path);
    writeHeader(file);
    file.chunkedInt16s("/sweep_0001/analogScans", {2, hsize_t(scans)},
                       std::vector<qint16>(2 * size_t(scans), 3), {1, 1}, false);
}

} // namespace HostileRecordings
