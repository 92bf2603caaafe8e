#include "conversion/ConversionEngine.h"
#include "conversion/DocumentPaths.h"
#include "FileSizeLimit.h"
#include "Hdf5Fixture.h"
#include "HostileRecordings.h"
#include "SampleRecording.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

// Damaged and hostile recordings, one of each kind: each ends in one clear
// line, quickly, in bounded memory and with no document left, whether it is
// converted in this process or by the command-line tool's workers.

namespace {

struct Case
{
    QString name;
    bool converts;
    // Lines the log must hold, each once: %path and %output stand for the
    // case's paths, %any for any digits.
    QStringList lines;
    // Sweeps that could not be read, of a file that converts.
    int sweepsFailed = 0;
    // Converted with the digital lines.
    bool digital = false;
};

const int manySweeps = 20000;
// Every test document is far smaller; the documents of damaged files would
// not be.
const qint64 roomForDocuments = 32 << 20;
// Needs the limit, which the platform fallback cannot set.
const char *const roomCase = "larger-than-the-room";

using HostileRecordings::writeHeader;

// Left in freed memory before each conversion: a read past what a filter or
// a layout put in a buffer would bring it into the document.
const char patternByte = 0x7a;

void leavePatternInFreedMemory()
{
    QVector<QByteArray> blocks;
    for (const int bytes : {2000, 4096, 40000, 65536, 1 << 20}) {
        for (int i = 0; i < 16; ++i)
            blocks.append(QByteArray(bytes, patternByte));
    }
}

// The pattern's samples as a document of writeHeader's channels holds them:
// big-endian doubles of 0x7a7a counts over each channel's scale, or of the
// counts that a type of 12 bits makes of them. HostileRecordings' samples
// are never either.
bool holdsPattern(const QByteArray &document)
{
    QVector<double> values;
    for (const double counts : {double(qint16(0x7a7a)), double(qint16(0xfa7a))})
        values << counts << counts / 2.0;
    for (const double value : qAsConst(values)) {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        bits = qToBigEndian(bits);
        if (document.contains(QByteArray(reinterpret_cast<const char *>(&bits), sizeof bits)))
            return true;
    }
    return false;
}

void writeSweep(Hdf5Fixture &file, const char *path = "/sweep_0001/analogScans")
{
    file.int16s(path, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
}

hid_t fixedStringType(size_t size)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    return type;
}

// Sweep samples kept in a raw file beside the recording.
void writeExternalSweep(const QString &path)
{
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t group = H5Gcreate2(file, "/sweep_0001", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[2] = {2, 4};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_external(creation, "samples.raw", 0, 16);
    const hid_t dataSet = H5Dcreate2(group, "analogScans", H5T_STD_I16LE, space, H5P_DEFAULT, creation,
                                     H5P_DEFAULT);
    H5Dclose(dataSet);
    H5Pclose(creation);
    H5Sclose(space);
    H5Gclose(group);
    H5Fclose(file);
}

// The flat header, with two digital lines and, on request, no analog channel.
void writeLinesHeader(Hdf5Fixture &file, bool analog)
{
    writeHeader(file);
    if (!analog)
        file.doubles("/header/IsAIChannelActive", {2, 1}, {0, 0});
    file.fixedStrings("/header/DIChannelNames", {2}, {"P0.0", "P0.1"}, 4);
    file.doubles("/header/IsDIChannelActive", {2, 1}, {1, 1});
}

// A zlib stream of count zero bytes.
QByteArray deflatedZeros(int count)
{
    return qCompress(QByteArray(count, '\0'), 9).mid(4);
}

// Two channels of one sweep whose first channel's scale is given.
void writeScaledChannels(const QString &path, SampleRecording::Layout layout, double scale)
{
    SampleRecording recording;
    recording.layout = layout;
    recording.names = QStringList{"AI0", "AI1"};
    recording.units = QStringList{"V", "V"};
    recording.scales = {scale, 2.0};
    recording.coefficients = {{0.0, 1.0}, {0.0, 1.0}};
    recording.sweeps.append({{{1, 2}, {3, 4}}, {}});
    recording.write(path);
}

// Dimensions and maximum dimensions of a two-dimensional data space, as the
// file stores them.
QByteArray storedExtent(quint64 rows, quint64 scans, quint64 maxRows, quint64 maxScans)
{
    QByteArray bytes;
    for (const quint64 value : {rows, scans, maxRows, maxScans}) {
        const quint64 stored = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&stored), sizeof stored);
    }
    return bytes;
}

// The library writes no data set larger than its maximum, so the one sweep
// of {2, 8} (maximum {2, 8}) is given more scans in place.
void growBeyondMaximum(const QString &path, quint64 scans)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QByteArray stored = storedExtent(2, 8, 2, 8);
    const int at = bytes.indexOf(stored);
    QVERIFY(at >= 0 && bytes.indexOf(stored, at + 1) < 0);
    bytes.replace(at, stored.size(), storedExtent(2, scans, 2, 8));
    QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
}

}

class TestDamagedRecordings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inProcess_data();
    void inProcess();
    void throughTheCommandLineTool();
    void libraryCrashCostsOnlyItsFile();
    void checkedInfoFindsWhatAConversionRefuses();

private:
    void addRows();
    bool logHolds(const Case &item, const QStringList &log) const;
    QString inputOf(const Case &item) const;
    void runTool(const QStringList &arguments, QHash<QString, QJsonObject> &reports);

    QTemporaryDir dir;
    // Recordings converted with their digital lines, which the tool is asked
    // to do apart.
    QTemporaryDir digitalDir;
    QVector<Case> cases;
};

// Every fixture is written here: external links can be made only until the
// process refuses them, as a worker does at start-up.
void TestDamagedRecordings::initTestCase()
{
    QVERIFY(dir.isValid() && digitalDir.isValid());
    const auto path = [this](const QString &name) { return dir.filePath(name + ".h5"); };
    const auto add = [this](const QString &name, bool converts, const QString &line,
                            int sweepsFailed = 0) {
        cases.append({name, converts, {line}, sweepsFailed});
    };
    const auto digitalPath = [this](const QString &name) { return digitalDir.filePath(name + ".h5"); };
    const auto addDigital = [this](const QString &name, const QString &line) {
        cases.append({name, false, {line}, 0, true});
    };
    {
        Hdf5Fixture file(path("huge-unwritten-sweep"));
        writeHeader(file);
        file.unwritten("/sweep_0001/analogScans", {2, 300000000}, H5T_STD_I16LE);
    }
    add("huge-unwritten-sweep", false, "Error: sweep holds no stored samples: sweep_0001");
    {
        Hdf5Fixture file(path("partly-stored-sweep"));
        writeHeader(file);
        file.unwritten("/sweep_0001/analogScans", {2, 8}, H5T_STD_I16LE);
        file.int16Block("/sweep_0001/analogScans", {0, 0}, {2, 2}, {1, 2, 3, 4});
    }
    add("partly-stored-sweep", false,
        "Error: Sweep data is damaged: 12 of 16 chunks are not stored - sweep_0001");
    {
        Hdf5Fixture file(path("last-chunk-not-stored"));
        writeHeader(file);
        file.sparseInt16s("/sweep_0001/analogScans", {2, 8}, {2, 3}, -5);
        file.int16Block("/sweep_0001/analogScans", {0, 0}, {2, 6}, std::vector<qint16>(12, 1));
    }
    add("last-chunk-not-stored", true,
        "Warning: sweep only partly stored, missing samples are the fill value -5: sweep_0001");
    // Declares 2^28 scans, stores one chunk: 4.3 GB of fill values.
    HostileRecordings::hugeSweepOneChunk(path("one-chunk-of-a-huge-sweep"), 28);
    add("one-chunk-of-a-huge-sweep", false,
        "Error: Sweep data is damaged: 65535 of 65536 chunks are not stored - sweep_0001");
    {
        Hdf5Fixture file(path("many-rows-two-channels"));
        writeHeader(file);
        file.unwritten("/sweep_0001/analogScans", {2000000, 4}, H5T_STD_I16LE);
        file.int16Block("/sweep_0001/analogScans", {0, 0}, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    add("many-rows-two-channels", false,
        "Error: Sweep data is damaged: 7999992 of 8000000 chunks are not stored - sweep_0001");
    // One sweep under many names: each repeat would copy its samples again.
    HostileRecordings::hardLinkedSweeps(path("hard-linked-sweeps"), 2);
    add("hard-linked-sweeps", true, "Error: sweep holds the same samples as sweep_0001: sweep_0003", 2);
    HostileRecordings::hugeChunk(path("chunk-too-large"));
    add("chunk-too-large", false, "Error: sweep chunks are larger than 64 MB: sweep_0001");
    // Chunks of 4 KB declared, each inflating to 64 MB.
    HostileRecordings::zipBomb(path("zip-bomb"), 64 << 20);
    add("zip-bomb", false, "Error: problem reading WaveSurfer sweep named : sweep_0001");
    cases.last().lines.append(
        "Error: Sweep data is damaged: a chunk inflates to more than its 4096 bytes - sweep_0001/analogScans");
    // Chunks that inflate short would be filled up from whatever memory held.
    for (const bool shuffled : {false, true}) {
        const QString name = shuffled ? "shuffled-chunk-inflates-short" : "chunk-inflates-short";
        {
            Hdf5Fixture file(path(name));
            writeHeader(file);
            file.sparseInt16s("/sweep_0001/analogScans", {2, 2048}, {2, 1024}, 0, true, shuffled);
            file.rawChunk("/sweep_0001/analogScans", {0, 0}, deflatedZeros(4096));
            file.rawChunk("/sweep_0001/analogScans", {0, 1024}, deflatedZeros(100));
        }
        add(name, false,
            "Error: Sweep data is damaged: a chunk inflates to 100 bytes, not its 4096 - sweep_0001/analogScans");
    }
    {
        Hdf5Fixture file(path("chunk-unfiltered-and-short"));
        writeHeader(file);
        file.sparseInt16s("/sweep_0001/analogScans", {2, 2048}, {2, 1024}, 0, true);
        file.rawChunk("/sweep_0001/analogScans", {0, 0}, QByteArray(4096, '\1'), 1);
        file.rawChunk("/sweep_0001/analogScans", {0, 1024}, QByteArray(100, '\1'), 1);
    }
    add("chunk-unfiltered-and-short", false,
        "Error: Sweep data is damaged: a chunk stored unfiltered holds 100 bytes, not its 4096 - sweep_0001");
    // The same in a data set without filters, where the library reads the
    // short chunk past its buffer.
    {
        Hdf5Fixture file(path("unfiltered-data-set-chunk-short"));
        writeHeader(file);
        file.sparseInt16s("/sweep_0001/analogScans", {2, 2048}, {2, 1024}, 0, false);
        file.rawChunk("/sweep_0001/analogScans", {0, 0}, QByteArray(4096, '\1'));
        file.rawChunk("/sweep_0001/analogScans", {0, 1024}, QByteArray(100, '\1'));
    }
    add("unfiltered-data-set-chunk-short", false,
        "Error: Sweep data is damaged: 2 chunks stored unfiltered hold 4196 bytes, not their 8192 - sweep_0001");
    // Filters WaveSurfer never writes, whose decoders would leave a chunk's
    // tail to whatever memory held.
    const QPair<HostileRecordings::Filter, QString> filters[] = {
            {HostileRecordings::Filter::Nbit, "nbit"},
            {HostileRecordings::Filter::ScaleOffset, "scaleoffset"},
            {HostileRecordings::Filter::Szip, "szip"}};
    for (const auto &filter : filters) {
        if (!HostileRecordings::canWrite(filter.first))
            continue;
        for (const int elementsShort : {1, 1000}) {
            for (const bool sweepBefore : {false, true}) {
                const QString name = QString("%1-%2-short%3").arg(filter.second).arg(elementsShort)
                        .arg(sweepBefore ? "-after-a-sweep" : "");
                HostileRecordings::shortDecodingSweep(path(name), filter.first, elementsShort, sweepBefore);
                add(name, sweepBefore,
                    QString("Error: sweep stored with the %1 filter, which WaveSurfer never writes: sweep_000%2")
                            .arg(filter.second).arg(sweepBefore ? 2 : 1),
                    sweepBefore ? 1 : 0);
            }
        }
    }
    HostileRecordings::shortCompactSweep(path("compact-stores-less"));
    add("compact-stores-less", false,
        "Error: Sweep data is damaged: compact data hold 2000 bytes, not 40000 - sweep_0001");
    HostileRecordings::contiguousPastTheEnd(path("contiguous-past-the-end"));
    add("contiguous-past-the-end", false,
        "Error: Sweep data is damaged: contiguous data of 40000 bytes do not lie inside the file - sweep_0001");
    // Checksums are taken before deflating or after: both are read.
    for (const bool checksumFirst : {true, false}) {
        const QString name = checksumFirst ? "checksum-then-deflate" : "deflate-then-checksum";
        HostileRecordings::checksummedSweep(path(name), checksumFirst);
        add(name, true, "Successfully converted file to new Stelvar file");
    }
    HostileRecordings::wrongChecksum(path("wrong-checksum"));
    add("wrong-checksum", false,
        "Error: Sweep data is damaged: checksum does not match - sweep_0001/analogScans");
    writeScaledChannels(path("scale-zero"), SampleRecording::Layout::Flat, 0.0);
    add("scale-zero", false, "Error: channel AI0 has an unusable scale: 0");
    writeScaledChannels(path("scale-nan"), SampleRecording::Layout::Grouped, qQNaN());
    add("scale-nan", false, "Error: channel AI0 has an unusable scale: nan");
    writeScaledChannels(path("scale-infinite"), SampleRecording::Layout::Trial, qInf());
    add("scale-infinite", false, "Error: channel AI0 has an unusable scale: inf");
    {
        Hdf5Fixture file(digitalPath("lines-never-stored"));
        writeLinesHeader(file, false);
        file.unwritten("/sweep_0001/digitalScans", {1, 4000000}, H5T_STD_U8LE, {1, 1000});
    }
    addDigital("lines-never-stored", "Error: sweep holds no stored samples: sweep_0001/digitalScans");
    {
        Hdf5Fixture file(digitalPath("lines-one-of-four-chunks"));
        writeLinesHeader(file, true);
        file.int16s("/sweep_0001/analogScans", {2, 4000}, std::vector<qint16>(8000, 1));
        file.unwritten("/sweep_0001/digitalScans", {1, 4000}, H5T_STD_U8LE, {1, 1000});
        file.int16Block("/sweep_0001/digitalScans", {0, 0}, {1, 1000}, std::vector<qint16>(1000, 3));
    }
    addDigital("lines-one-of-four-chunks",
               "Error: Sweep data is damaged: 3 of 4 chunks are not stored - sweep_0001/digitalScans");
    {
        Hdf5Fixture file(digitalPath("lines-in-huge-chunks"));
        writeLinesHeader(file, false);
        file.unwritten("/sweep_0001/digitalScans", {1, hsize_t(1) << 28}, H5T_STD_U8LE, {1, hsize_t(1) << 27});
    }
    addDigital("lines-in-huge-chunks", "Error: sweep chunks are larger than 64 MB: sweep_0001/digitalScans");
    {
        Hdf5Fixture file(digitalPath("lines-inflate-short"));
        writeLinesHeader(file, false);
        file.unsignedInts("/sweep_0001/digitalScans", {1, 2000}, std::vector<quint32>(2000, 1),
                          H5T_STD_U8LE, {1, 1000}, true);
        file.rawChunk("/sweep_0001/digitalScans", {0, 1000}, deflatedZeros(100));
    }
    addDigital("lines-inflate-short",
               "Error: Sweep data is damaged: a chunk inflates to 100 bytes, not its 1000 - sweep_0001/digitalScans");
    {
        Hdf5Fixture file(digitalPath("lines-in-64-bit-words"));
        writeLinesHeader(file, false);
        file.unsignedInts("/sweep_0001/digitalScans", {1, 4}, {1, 2, 3, 0}, H5T_STD_U64LE);
    }
    addDigital("lines-in-64-bit-words",
               "Error: digital lines stored as 64-bit integers, of which only 32 bits can be read: sweep_0001");
    HostileRecordings::manySweeps(path("many-sweeps"), manySweeps);
    add("many-sweeps", true, "Successfully converted file to new Stelvar file");
    HostileRecordings::tinyChunks(path("tiny-chunks"), 20000);
    add("tiny-chunks", true, "Successfully converted file to new Stelvar file");
    {
        // Compressed zeros: a document far larger than the file-size limit.
        Hdf5Fixture file(path(roomCase));
        writeHeader(file);
        file.chunkedInt16s("/sweep_0001/analogScans", {2, 3 << 20}, std::vector<qint16>(6 << 20, 0),
                           {2, 1 << 18}, true);
    }
    add(roomCase, false,
        QString("Error: the document needs %any bytes, but only %1 bytes can be written there")
                .arg(roomForDocuments));
    {
        Hdf5Fixture file(path("unsigned-samples"));
        writeHeader(file);
        file.uint16s("/sweep_0001/analogScans", {2, 2}, {40000, 1, 2, 3});
    }
    add("unsigned-samples", false,
        "Error: Sweep data is unsigned 16-bit integers, not WaveSurfer's signed samples");
    {
        Hdf5Fixture file(path("32-bit-samples"));
        writeHeader(file);
        file.int32s("/sweep_0001/analogScans", {2, 2}, {1, 2, 3, 4});
    }
    add("32-bit-samples", false, "Error: Sweep data is not 16-bit integer type");
    {
        Hdf5Fixture file(path("one-dimensional-samples"));
        writeHeader(file);
        file.int16s("/sweep_0001/analogScans", {4}, {1, 2, 3, 4});
    }
    add("one-dimensional-samples", false, "Error: Sweep data is not two dimensional");
    {
        Hdf5Fixture file(path("sweep-beyond-its-maximum"));
        writeHeader(file);
        file.chunkedInt16s("/sweep_0001/analogScans", {2, 8}, std::vector<qint16>(16, 7), {2, 4},
                           false);
    }
    growBeyondMaximum(path("sweep-beyond-its-maximum"), 1 << 16);
    add("sweep-beyond-its-maximum", false, "Error: Sweep data is damaged: its dimensions exceed their maximum");
    // Named pipes in a folder are Unix's.
#ifdef Q_OS_UNIX
    QVERIFY(QProcess::execute("mkfifo", {path("fifo")}) == 0);
    add("fifo", false, "Error: not a regular file: %path");
#endif
    {
        Hdf5Fixture other(dir.filePath("other.h5"));
        writeHeader(other);
        Hdf5Fixture file(path("external-link"));
        file.externalLink("/header", dir.filePath("other.h5"), "/header");
        writeSweep(file);
    }
    add("external-link", false, "Error: link to another file is not followed - /header/");
    {
        Hdf5Fixture file(path("external-storage"));
        writeHeader(file);
    }
    writeExternalSweep(path("external-storage"));
    add("external-storage", false, "Error: dataSet is stored outside the file - sweep_0001/analogScans");
    {
        Hdf5Fixture file(path("units-stored-outside"));
        SampleRecording header;
        header.names = QStringList{"AI0", "AI1"};
        header.units = QStringList{"V", "mV"};
        header.scales = {1.0, 2.0};
        header.coefficients = {{0, 1}, {0, 1}};
        header.leftOut = QStringList{"AIChannelUnits"};
        header.writeHeader(file);
        file.externalStorage("/header/AIChannelUnits", {2}, dir.filePath("units.raw"));
        writeSweep(file);
    }
    add("units-stored-outside", false, "Error: dataSet is stored outside the file - AIChannelUnits");
    {
        Hdf5Fixture file(path("many-coefficients"));
        writeHeader(file, 20000.0, false);
        file.unwritten("/header/AIScalingCoefficients", {2, 1 << 24}, H5T_IEEE_F64LE);
        writeSweep(file);
    }
    add("many-coefficients", false,
        "Error: more than 64 scaling coefficients per channel - AIScalingCoefficients");
    {
        Hdf5Fixture file(path("many-channel-names"));
        file.fixedStrings("/header/VersionString", {1}, {"1.0.2"}, 5);
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {20000.0});
        const hid_t type = fixedStringType(8);
        file.unwritten("/header/AIChannelNames", {hsize_t(1) << 27}, type);
        H5Tclose(type);
        writeSweep(file);
    }
    add("many-channel-names", false, "Error: dataSet is too large - AIChannelNames");
    {
        Hdf5Fixture file(path("huge-version-string"));
        const hid_t type = fixedStringType(size_t(1) << 31);
        file.unwritten("/header/VersionString", {1}, type);
        H5Tclose(type);
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {20000.0});
    }
    add("huge-version-string", false, "Error: dataSet is too large - VersionString");
    {
        Hdf5Fixture file(path("rate-nan"));
        writeHeader(file, qQNaN());
        writeSweep(file);
    }
    add("rate-nan", false, "Error: sample rate is not a positive number: nan");
    {
        Hdf5Fixture file(path("no-channel"));
        writeHeader(file);
        file.doubles("/header/IsAIChannelActive", {2, 1}, {0, 0});
        writeSweep(file);
    }
    add("no-channel", false, "Error: the header lists no channel to convert");
    {
        Hdf5Fixture file(path("empty-sweep"));
        writeHeader(file);
        file.int16s("/sweep_0001/analogScans", {2, 0}, {});
    }
    add("empty-sweep", false, "Error: sweep holds no samples: sweep_0001");
    {
        Hdf5Fixture file(path("sweep-name-not-utf8"));
        writeHeader(file);
        writeSweep(file, "/sweep_\xff\xfe/analogScans");
    }
    add("sweep-name-not-utf8", true, "Successfully converted file to new Stelvar file");
    // On Windows QFile::link makes a shortcut, which the system does not follow.
#ifdef Q_OS_UNIX
    {
        Hdf5Fixture file(path("output-is-the-input"));
        writeHeader(file);
        writeSweep(file);
    }
    QVERIFY(QFile::link(path("output-is-the-input"), dir.filePath("output-is-the-input.stlv")));
    add("output-is-the-input", false, "Error: the output path leads to the input file itself: %output");
#endif
    ConversionEngine::setUpProcess();
}

bool TestDamagedRecordings::logHolds(const Case &item, const QStringList &log) const
{
    for (QString line : item.lines) {
        line.replace("%path", inputOf(item));
        line.replace("%output", DocumentPaths::besideInput(inputOf(item)));
        const QString pattern = QRegularExpression::escape(line).replace("\\%any", "\\d+");
        // Once: a line said again after every later read tells nothing more.
        if (log.filter(QRegularExpression(QRegularExpression::anchoredPattern(pattern))).size() != 1)
            return false;
    }
    return true;
}

QString TestDamagedRecordings::inputOf(const Case &item) const
{
    return (item.digital ? digitalDir : dir).filePath(item.name + ".h5");
}

void TestDamagedRecordings::inProcess_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases.at(i).name)) << i;
}

void TestDamagedRecordings::inProcess()
{
    QFETCH(int, index);
    const Case &item = cases.at(index);
    const QString input = inputOf(item);
    const QString output = DocumentPaths::besideInput(input);
    const bool outputExisted = QFileInfo(output).isSymLink();

    QStringList log;
    ConversionEngine engine;
    engine.setLogSink([&log](const LogEntry &entry) { log.append(entry.text); });
    ConversionResult result;
    {
        const FileSizeLimit limit(roomForDocuments);
        if (item.name == roomCase && !limit.isSet())
            QSKIP("no file-size limit on this platform");
        leavePatternInFreedMemory();
        result = engine.convert({input, QString(), QString(), item.digital});
    }
    const bool converted = result.outcome == ConversionOutcome::Converted;
    QVERIFY2(logHolds(item, log), qPrintable(log.join('\n')));
    QCOMPARE(converted, item.converts);
    if (converted)
        QCOMPARE(result.sweepsFailed, item.sweepsFailed);
    QCOMPARE(QFileInfo(output).isFile() && !QFileInfo(output).isSymLink(), item.converts);
    QFile document(output);
    if (converted && document.open(QIODevice::ReadOnly))
        QVERIFY(!holdsPattern(document.readAll()));
    if (outputExisted)
        QVERIFY(QFileInfo(output).isSymLink());
    else
        QFile::remove(output);
}

// Runs the tool, which must fail, and adds its reports by input name.
void TestDamagedRecordings::runTool(const QStringList &arguments, QHash<QString, QJsonObject> &reports)
{
    QProcess tool;
    tool.start(STELVAR_CONVERT_PROGRAM, arguments);
    QVERIFY(tool.waitForStarted());
    QVERIFY(tool.waitForFinished(400000));
    QCOMPARE(tool.exitCode(), 1);
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QJsonObject report = QJsonDocument::fromJson(line).object();
        if (!report.isEmpty())
            reports.insert(QFileInfo(report.value("input").toString()).completeBaseName(), report);
    }
}

void TestDamagedRecordings::throughTheCommandLineTool()
{
    QHash<QString, QJsonObject> reports;
    bool limited = false;
    {
        // The workers inherit the limit.
        const FileSizeLimit limit(roomForDocuments);
        limited = limit.isSet();
        // A folder's walk lists files only: the pipe is named on its own.
        QStringList arguments = {"--json", "-j", "2", dir.path()};
#ifdef Q_OS_UNIX
        arguments << dir.filePath("fifo.h5");
#endif
        runTool(arguments, reports);
    }
    runTool({"--json", "--digital", "-j", "2", digitalDir.path()}, reports);
    for (const Case &item : qAsConst(cases)) {
        if (item.name == roomCase && !limited)
            continue;
        const QJsonObject report = reports.value(item.name);
        QVERIFY2(!report.isEmpty(), qPrintable(item.name));
        // A file that lost sweeps is not reported as converted whole.
        QVERIFY2(report.value("ok").toBool() == (item.converts && item.sweepsFailed == 0),
                 qPrintable(item.name));
        QVERIFY2(report.value("sweepsFailed").toInt() == item.sweepsFailed, qPrintable(item.name));
        QVERIFY2(logHolds(item, report.value("log").toVariant().toStringList()), qPrintable(item.name));
    }
}

// A recording that the HDF5 library itself crashes on (found by the fuzzer:
// an address of all ones in a group's B-tree) cannot be converted in this
// process; through the tool it costs its file alone.
void TestDamagedRecordings::libraryCrashCostsOnlyItsFile()
{
    QTemporaryDir crashDir;
    QVERIFY(crashDir.isValid());
    QFile sample(QStringLiteral(STELVAR_TEST_DATA_DIR "/multiple_sweeps_multiple_channels_0001-0009.h5"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray bytes = sample.readAll();
    bytes.replace(104680, 8, QByteArray(8, char(0xff)));
    QFile crash(crashDir.filePath("a-crash.h5"));
    QVERIFY(crash.open(QIODevice::WriteOnly) && crash.write(bytes) == bytes.size());
    crash.close();
    QVERIFY(sample.copy(crashDir.filePath("b-good.h5")));

    QHash<QString, QJsonObject> reports;
    runTool({"--json", "-j", "1", crashDir.path()}, reports);
    const QJsonObject crashed = reports.value("a-crash");
    const QStringList log = crashed.value("log").toVariant().toStringList();
    QVERIFY(!crashed.isEmpty() && !crashed.value("ok").toBool());
#ifdef Q_OS_LINUX
    // The library these builds link crashes; another may only refuse it.
    QVERIFY2(log.contains("Error: the conversion stopped unexpectedly, the file may be damaged: a-crash.h5"),
             qPrintable(log.join(" | ")));
#else
    QVERIFY2(!log.filter(QRegularExpression("^Error: ")).isEmpty(), qPrintable(log.join(" | ")));
#endif
    QVERIFY(reports.value("b-good").value("ok").toBool());
    QCOMPARE(QDir(crashDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             QStringList({"a-crash.h5", "b-good.h5", "b-good.stlv"}));
}

// --info --check reads every sample: a file fails it as its conversion fails,
// with the same lines, but for what only writing the document can tell.
void TestDamagedRecordings::checkedInfoFindsWhatAConversionRefuses()
{
    QHash<QString, QJsonObject> reports;
    runTool({"--info", "--check", "--json", "-j", "2", dir.path()}, reports);
    runTool({"--info", "--check", "--digital", "--json", "-j", "2", digitalDir.path()}, reports);
    const QStringList documentOnly = {roomCase, "output-is-the-input"};
    int refused = 0;
    for (const Case &item : qAsConst(cases)) {
        if (documentOnly.contains(item.name) || item.name == "fifo")
            continue;
        const QJsonObject report = reports.value(item.name);
        QVERIFY2(!report.isEmpty(), qPrintable(item.name));
        const bool whole = item.converts && item.sweepsFailed == 0;
        QVERIFY2(report.value("ok").toBool() == whole, qPrintable(item.name));
        if (!whole) {
            QVERIFY2(logHolds(item, report.value("log").toVariant().toStringList()), qPrintable(item.name));
            ++refused;
        }
    }
    QVERIFY(refused > 30);
    // Unchecked, a damaged chunk is found only by the conversion; the file
    // without a channel fails the run.
    reports.clear();
    runTool({"--info", "--json", dir.filePath("wrong-checksum.h5"), dir.filePath("zip-bomb.h5"),
             dir.filePath("no-channel.h5")}, reports);
    QVERIFY(reports.value("wrong-checksum").value("ok").toBool());
    QVERIFY(reports.value("zip-bomb").value("ok").toBool());
}

QTEST_GUILESS_MAIN(TestDamagedRecordings)
#include "tst_damagedRecordings.moc"
