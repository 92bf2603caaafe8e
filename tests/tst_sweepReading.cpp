/*
 * Checks that sweeps in HDF5 recordings are opened, read in blocks and scaled correctly, and that
 * a sweep that fails to open leaves later ones readable. A fixture file with good and deliberately
 * broken sweeps is built once for the run, while each test row gets its own converter. A test
 * opens the file, reads the header from its group, moves to the root group, and then opens sweeps
 * by name. The blocks are put back together into whole rows and compared with the fixture's
 * literals. For real recordings the expected rows come from a separate reader on the plain C
 * interface. The converter's log is compared as text, so a missing, extra or reworded message
 * fails a test.
 */
#include "document/ScaledValueTables.h"
#include "RecordingUnderTest.h"
#include "Hdf5Fixture.h"
#include "ReferenceScaling.h"

#include <QtTest>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// The fixture's two channels.
const QVector<double> fixtureScales{0.5, 4.0};
// Compared with the whole log of a grouped recording, so the wording must match exactly and the
// message may appear just once per file.
const QString uncalibrated = QStringLiteral("Warning: no scaling coefficients in the file: values are raw "
                                            "counts divided by the channel scale, not calibrated units");

// The 64-bit pattern of a double, for exact comparison: unlike ==, it tells 0.0 from -0.0. The
// memcpy avoids reading a double through an integer pointer, which the aliasing rules forbid.
quint64 bits(double value)
{
    quint64 pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

// Flattens the rows one after another, as HDF5 orders a two-dimensional data set. The column count
// comes from the first row, so the rows must be equally long.
void writeSweep(Hdf5Fixture &file, const char *name, const QVector<QVector<qint16>> &rows)
{
    std::vector<qint16> values;
    for (const QVector<qint16> &row : rows)
        values.insert(values.end(), row.begin(), row.end());
    // first() may not be called on an empty list, so no rows gives the extent {0, 0}. Two empty
    // rows give {2, 0}.
    const hsize_t scans = rows.isEmpty() ? 0 : hsize_t(rows.first().size());
    file.int16s((QByteArray(name) + "/analogScans").constData(), {hsize_t(rows.size()), scans},
                values);
}

// Reads recordings through the library's C interface alone, so that the
// expected values do not come from the code under test.
class RawRecording
{
public:
    // A failed open leaves a negative handle, which isOpen() reports and the destructor skips.
    explicit RawRecording(const QString &path)
        : file(H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT))
    {
    }
    ~RawRecording()
    {
        if (file >= 0)
            H5Fclose(file);
    }
    // The handle is closed in the destructor, so a copy would close it a second time.
    RawRecording(const RawRecording &) = delete;
    RawRecording &operator=(const RawRecording &) = delete;

    bool isOpen() const { return file >= 0; }
    // H5Lexists returns a negative value on failure, and the comparison with zero counts that as
    // absent.
    bool has(const char *path) const { return H5Lexists(file, path, H5P_DEFAULT) > 0; }

    // Reads the data set in one go, with the library converting the stored number type to double.
    // A failed open or read gives an empty list. A failed open also leaves dims untouched, so
    // callers should pass an empty one.
    QVector<double> doubles(const char *path, QVector<hsize_t> *dims = nullptr) const
    {
        QVector<double> values;
        const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
        if (dataSet < 0)
            return values;
        values.resize(int(elementCount(dataSet, dims)));
        if (H5Dread(dataSet, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
            values.clear();
        H5Dclose(dataSet);
        return values;
    }

    // Cuts the flat values into rows. For a 2 by 4 data set, row 1 is the four values from index
    // 4. A rank other than 2 gives no rows.
    QVector<QVector<double>> doubleRows(const char *path) const
    {
        QVector<hsize_t> dims;
        const QVector<double> values = doubles(path, &dims);
        QVector<QVector<double>> rows;
        for (hsize_t i = 0; dims.size() == 2 && i < dims.at(0); ++i)
            rows.append(values.mid(int(i * dims.at(1)), int(dims.at(1))));
        return rows;
    }

    QVector<QVector<qint16>> int16Rows(const char *path) const
    {
        QVector<QVector<qint16>> rows;
        const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
        if (dataSet < 0)
            return rows;
        QVector<hsize_t> dims;
        // Sized from the data set's full extent before reading, so this suits recordings that fit
        // in memory, not the fixture's huge declared sweeps.
        QVector<qint16> values(int(elementCount(dataSet, &dims)));
        if (dims.size() == 2
            && H5Dread(dataSet, H5T_NATIVE_SHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0) {
            for (hsize_t i = 0; i < dims.at(0); ++i)
                rows.append(values.mid(int(i * dims.at(1)), int(dims.at(1))));
        }
        H5Dclose(dataSet);
        return rows;
    }

    // Reads fixed-length strings as one buffer of equal slots, using the stored type itself so
    // that nothing is converted. Variable-length strings would not work here, since the library
    // would put pointers in the buffer instead of text.
    QStringList strings(const char *path) const
    {
        QStringList entries;
        const hid_t dataSet = H5Dopen2(file, path, H5P_DEFAULT);
        if (dataSet < 0)
            return entries;
        const hid_t type = H5Dget_type(dataSet);
        const size_t size = H5Tget_size(type);
        const hssize_t count = elementCount(dataSet, nullptr);
        QByteArray buffer(int(size * count), '\0');
        if (H5Dread(dataSet, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0) {
            for (hssize_t i = 0; i < count; ++i) {
                QByteArray entry = buffer.mid(int(i * size), int(size));
                // A string shorter than its slot ends at the first NUL. One that fills the slot
                // has no NUL and is kept whole: "AI0" in 3 bytes stays "AI0".
                const int end = entry.indexOf('\0');
                if (end >= 0)
                    entry.truncate(end);
                entries.append(QString::fromUtf8(entry));
            }
        }
        H5Tclose(type);
        H5Dclose(dataSet);
        return entries;
    }

private:
    // Returns the number of elements and, if asked, the extent of each dimension. A negative rank,
    // which signals failure, is treated as zero so that the vector never gets a negative size.
    static hssize_t elementCount(hid_t dataSet, QVector<hsize_t> *dims)
    {
        const hid_t space = H5Dget_space(dataSet);
        const int rank = H5Sget_simple_extent_ndims(space);
        QVector<hsize_t> extent(qMax(rank, 0));
        H5Sget_simple_extent_dims(space, extent.data(), nullptr);
        const hssize_t count = H5Sget_simple_extent_npoints(space);
        H5Sclose(space);
        if (dims)
            *dims = extent;
        return count;
    }

    // Owned by this object; negative if the file could not be opened.
    hid_t file;
};

// The open sweep's converted rows, gathered block by block as the recording
// lays the blocks out.
QVector<QVector<qint16>> rowsInBlocks(WaveSurferRecording &recording)
{
    // Full size from the start, so that blocks can be copied to their place in any order. With no
    // channels the list is empty and no block is read.
    QVector<QVector<qint16>> rows(recording.channelCount(),
                                  QVector<qint16>(recording.scansPerSweep()));
    std::vector<qint16> block;
    // Both block sizes must be positive or the loops would not end. The last block may be shorter:
    // 5 scans in blocks of 2 start at 0, 2 and 4, and the last holds one scan.
    for (qint64 scan = 0; scan < recording.scansPerSweep(); scan += recording.scansPerBlock()) {
        const int scans = int(qMin<qint64>(recording.scansPerBlock(), recording.scansPerSweep() - scan));
        for (int channel = 0; channel < recording.channelCount(); channel += recording.channelsPerBlock()) {
            const int channels = qMin(recording.channelsPerBlock(), recording.channelCount() - channel);
            // Zeroed for each block, so samples left from the block before cannot pass for ones
            // just read.
            block.assign(size_t(channels) * size_t(scans), 0);
            // A failed read gives an empty list, which cannot equal the expected rows of a sweep
            // that has channels.
            if (!recording.readSweepBlock(channel, channels, scan, scans, block.data()))
                return {};
            // A block holds one channel's scans after another's, spaced by the scans in this block
            // rather than the full block size. With 2 channels and 3 scans, the second channel
            // starts at index 3.
            for (int c = 0; c < channels; ++c)
                std::copy_n(block.data() + c * scans, scans, rows[channel + c].data() + scan);
        }
    }
    return rows;
}

// Writes values into the first columns of an unwritten chunked sweep, so
// that its later chunks are never stored.
void storeFirstColumns(const QString &path, const char *dataSetPath, const std::vector<qint16> &values)
{
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t dataSet = H5Dopen2(file, dataSetPath, H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataSet);
    // The selection covers row 0 alone, from column 0, with one column for each value. Other rows
    // are not written.
    const hsize_t start[2] = {0, 0};
    const hsize_t count[2] = {1, values.size()};
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
    // The memory space has the shape of the selection, because HDF5 requires both sides of a write
    // to have the same number of elements.
    const hid_t memory = H5Screate_simple(2, count, nullptr);
    H5Dwrite(dataSet, H5T_NATIVE_INT16, memory, space, H5P_DEFAULT, values.data());
    H5Sclose(memory);
    H5Sclose(space);
    H5Dclose(dataSet);
    H5Fclose(file);
}
}

// The temporary directory and the fixture in it are shared by the whole run and not changed after
// initTestCase(). State that tests do change lives in the converter.
class TestSweepReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsSweepInBlocks_data();
    void readsSweepInBlocks();
    void failedSweepSparesLaterOnes_data();
    void failedSweepSparesLaterOnes();
    void partlyStoredSweepWarns();
    void earlierHeaderFailureIsNotBlamed();
    void realRecordings_data();
    void realRecordings();

private:
    void openFixture();

    QTemporaryDir dir;
    QString fixturePath;
    std::unique_ptr<RecordingUnderTest> converter;
    // Raw rows of the fixture's readable sweeps.
    const QVector<QVector<qint16>> firstSweep{{0, 1, -2, 100, 32767}, {3, -3, 10, 0, -32768}};
    // One row more than the fixture has channels, so tests expect just the first two rows back.
    const QVector<QVector<qint16>> lastSweep{{7, 8, 9, -9}, {-1, 1, 2, 1000}, {5, 5, 5, 5}};
};

// Sweeps 1 and 6 are complete and sweep 9 is partly stored. The others each break in their own
// way, and failedSweepSparesLaterOnes() expects them to be refused.
void TestSweepReading::initTestCase()
{
    QVERIFY(dir.isValid());

    // Two channels; every unreadable sweep is followed by a readable one.
    fixturePath = dir.filePath("sweeps.h5");
    Hdf5Fixture file(fixturePath);
    file.fixedStrings("/header/VersionString", {1}, {"0.97"}, 4);
    file.doubles("/header/AcquisitionSampleRate", {1, 1}, {1000.0});
    file.fixedStrings("/header/AIChannelNames", {2}, {"AI0", "AI1"}, 3);
    file.fixedStrings("/header/AIChannelUnits", {2}, {"V", "mV"}, 2);
    file.doubles("/header/AIChannelScales", {2, 1}, {0.5, 4.0});
    // The shorter row is padded with zeros to fill the matrix.
    file.doubles("/header/AIScalingCoefficients", {2, 4}, {1.0, 2.0, 0.0, 0.0, 0.1, 1.0, 0.0, 0.5});
    writeSweep(file, "/sweep_0001", firstSweep);
    // The timestamp makes the group exist, so this sweep lacks its samples but not its group.
    file.doubles("/sweep_0002/timestamp", {1, 1}, {0.0});
    file.doubles("/sweep_0003/analogScans", {2, 2}, {1.0, 2.0, 3.0, 4.0});
    writeSweep(file, "/sweep_0004", {{}, {}});
    // One row for two channels, while its 3 scans are still countable.
    writeSweep(file, "/sweep_0005", {{1, 2, 3}});
    writeSweep(file, "/sweep_0006", lastSweep);
    // Written directly because writeSweep() would give no rows the extent {0, 0}. This one has 3
    // columns and no rows, the opposite of sweep 4.
    file.int16s("/sweep_0007/analogScans", {0, 3}, {});
    // 300 million scans declared, none stored: nothing may be sized from that.
    file.unwritten("/sweep_0008/analogScans", {2, 300000000}, H5T_STD_I16LE);
    // Stored up to its last chunk, which the acquisition never wrote.
    file.sparseInt16s("/sweep_0009/analogScans", {2, 4}, {2, 2}, 7);
    // 3000000000 is above 2147483647, the largest int, whereas the 300000000 of sweep 8 still
    // fits.
    file.unwritten("/sweep_0010/analogScans", {2, 3000000000}, H5T_STD_I16LE);
    // Must come before storeFirstColumns(), which opens the same path again for writing.
    file.close();
    storeFirstColumns(fixturePath, "/sweep_0009/analogScans", {11, 12});
}

void TestSweepReading::init()
{
    // Qt Test calls this before each data row, so log text, header and open sweep do not carry
    // over from one row to the next.
    converter.reset(new RecordingUnderTest);
}

void TestSweepReading::cleanup()
{
    converter.reset();
}

// The header is read relative to its own group. The reader must then go back to the root, where
// the sweep groups are looked up by name.
void TestSweepReading::openFixture()
{
    converter->reader.openFile(fixturePath);
    converter->reader.openGroup("/header/");
    QVERIFY(converter->readHeader());
    QCOMPARE(converter->channelCount(), 2);
    converter->reader.openGroup("/");
}

void TestSweepReading::readsSweepInBlocks_data()
{
    QTest::addColumn<int>("samplesPerBlock");
    // Measured against a first sweep of 2 channels by 5 scans: this limit holds all 10 samples at
    // once, while 3 needs at least four blocks and 2 at least five.
    QTest::newRow("whole sweep in one block") << (1 << 20);
    QTest::newRow("blocks of one channel") << 3;
    QTest::newRow("blocks of one scan") << 2;
}

void TestSweepReading::readsSweepInBlocks()
{
    QFETCH(int, samplesPerBlock);
    openFixture();
    converter->setSamplesPerBlock(samplesPerBlock);

    QVERIFY(converter->openSweep("sweep_0001"));
    QCOMPARE(converter->scansPerSweep(), 5);
    // The layout may use less than the limit but not more. The product is taken in 64 bits so that
    // it cannot overflow an int.
    QVERIFY(qint64(converter->channelsPerBlock()) * converter->scansPerBlock() <= samplesPerBlock);
    QCOMPARE(rowsInBlocks(*converter), firstSweep);
    converter->closeSweep();

    // A row beyond the channels is left out.
    QVERIFY(converter->openSweep("sweep_0006"));
    QCOMPARE(converter->scansPerSweep(), 4);
    QCOMPARE(rowsInBlocks(*converter), lastSweep.mid(0, 2));
    converter->closeSweep();
    // Still empty after both sweeps, so the surplus row of the second is dropped without a
    // message.
    QCOMPARE(converter->toPlainText(), QString());
}

void TestSweepReading::failedSweepSparesLaterOnes_data()
{
    // The scans column holds what scansPerSweep() reports after the failed open: zero for some
    // failures, the declared count where that was already known.
    QTest::addColumn<QString>("sweep");
    QTest::addColumn<int>("scansPerSweep");
    QTest::addColumn<QString>("logged");

    // An empty expectation means any one text from the library.
    QTest::newRow("no analogScans data set") << "sweep_0002" << 0 << QString();
    QTest::newRow("no such sweep group") << "sweep_0099" << 0 << QString();
    // The trailing space and newline belong to the expected text, since the log is compared
    // exactly.
    QTest::newRow("floating-point samples")
        << "sweep_0003" << 0 << "Error: Sweep data is not 'int' type \n";
    QTest::newRow("no scans") << "sweep_0004" << 0 << "Error: sweep holds no samples: sweep_0004";
    QTest::newRow("no rows") << "sweep_0007" << 0 << "Error: sweep holds no samples: sweep_0007";
    QTest::newRow("fewer rows than channels")
        << "sweep_0005" << 3 << "Error: sweep holds fewer rows of samples than channels: sweep_0005";
    QTest::newRow("never stored")
        << "sweep_0008" << 300000000 << "Error: sweep holds no stored samples: sweep_0008";
    QTest::newRow("more scans than a column can count") << "sweep_0010" << 0
        << "Error: sweep holds more scans than a document column can count: sweep_0010";
}

void TestSweepReading::failedSweepSparesLaterOnes()
{
    QFETCH(QString, sweep);
    QFETCH(int, scansPerSweep);
    QFETCH(QString, logged);

    openFixture();
    // No closeSweep() follows the failure, so the next openSweep() has to cope with whatever the
    // failed one left behind.
    QVERIFY(!converter->openSweep(sweep));
    QCOMPARE(converter->scansPerSweep(), scansPerSweep);
    const QString log = converter->toPlainText();
    // The rows without a fixed text pass a null QString. For them the log must hold something, but
    // no newline, which would mean a second message.
    if (logged.isNull())
        QVERIFY2(!log.isEmpty() && !log.contains('\n'), qPrintable(log));
    else
        QCOMPARE(log, logged);

    // Drops the failure's text, so the empty log at the end speaks for the later sweep alone.
    converter->clear();
    QVERIFY(converter->openSweep("sweep_0006"));
    QCOMPARE(converter->scansPerSweep(), 4);
    QCOMPARE(rowsInBlocks(*converter), lastSweep.mid(0, 2));
    QCOMPARE(converter->toPlainText(), QString());
}

// An acquisition that stopped while writing: what was stored is converted,
// the rest reads as the data set's fill value, and the log says which.
void TestSweepReading::partlyStoredSweepWarns()
{
    openFixture();
    QVERIFY(converter->openSweep("sweep_0009"));
    QCOMPARE(converter->toPlainText(),
             QString("Warning: sweep only partly stored, missing samples are the fill value 7: sweep_0009"));
    // Just 11 and 12 were written, in row 0. The rest of row 0 and the whole of row 1 come back as
    // 7.
    QCOMPARE(rowsInBlocks(*converter), QVector<QVector<qint16>>({{11, 12, 7, 7}, {7, 7, 7, 7}}));
}

// A failure text left by the header neither fails a sweep nor reaches the
// log again; with no active channel a readable sweep gives no rows.
void TestSweepReading::earlierHeaderFailureIsNotBlamed()
{
    const QString path = dir.filePath("noActive.h5");
    {
        // The inner block ends the fixture's life before the converter opens the same path.
        Hdf5Fixture file(path);
        file.fixedStrings("/header/VersionString", {1}, {"0.913"}, 5);
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {20000.0});
        file.fixedStrings("/header/Acquisition/AnalogChannelNames", {1}, {"AI0"}, 3);
        file.fixedStrings("/header/Acquisition/AnalogChannelUnits", {1}, {"V"}, 1);
        file.doubles("/header/Acquisition/AnalogChannelScales", {1, 1}, {1.0});
        writeSweep(file, "/sweep_0001", {{1, 2, 3}});
    }
    converter->reader.openFile(path);
    converter->reader.openGroup("/header/");
    QVERIFY(converter->readHeader());
    // The header reads successfully yet leaves an error behind. Without that leftover the rest of
    // the test would prove nothing.
    QVERIFY(converter->reader.hasError());
    // One channel is named in the file, but no list of active channels is stored, so none is
    // converted.
    QCOMPARE(converter->channelCount(), 0);
    converter->clear();

    converter->reader.openGroup("/");
    QVERIFY(converter->openSweep("sweep_0001"));
    QCOMPARE(converter->scansPerSweep(), 3);
    QCOMPARE(rowsInBlocks(*converter), QVector<QVector<qint16>>());
    QCOMPARE(converter->toPlainText(), QString());
}

void TestSweepReading::realRecordings_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<int>("sweepCount");
    // The number of converted channels, which can be lower than the number stored: 5 of 7 in the
    // second recording.
    QTest::addColumn<int>("channelCount");

    QTest::newRow("flat, 2 channels, 9 sweeps")
        << "multiple_sweeps_multiple_channels_0001-0009.h5" << false << 9 << 2;
    QTest::newRow("grouped, 5 of 7 channels active")
        << "acquired_without_scaling_coeffs_0001.h5" << true << 1 << 5;
    QTest::newRow("grouped, 1 channel") << "30_kHz_sampling_rate_0p913_0001.h5" << true << 1 << 1;
}

void TestSweepReading::realRecordings()
{
    QFETCH(QString, fileName);
    QFETCH(bool, grouped);
    QFETCH(int, sweepCount);
    QFETCH(int, channelCount);

    const QString path = QString(STELVAR_TEST_DATA_DIR) + '/' + fileName;
    RawRecording raw(path);
    QVERIFY(raw.isOpen());

    // The header as stored, and which stored channel each converted one is.
    double sampleRate;
    QStringList names;
    QVector<double> scales;
    QVector<QVector<double>> coefficients;
    QVector<int> positions;
    if (grouped) {
        sampleRate = raw.doubles("/header/Acquisition/SampleRate").value(0);
        names = raw.strings("/header/Acquisition/AnalogChannelNames");
        scales = raw.doubles("/header/Acquisition/AnalogChannelScales");
        // The coefficients assumed next hold only for a file that stores none, so that is checked
        // first.
        QVERIFY(!raw.has("/header/Acquisition/AnalogScalingCoefficients"));
        // Constant term 0 and linear term 1 leave the raw count as it is, to be divided by the
        // channel scale as the warning says: 100 counts at scale 0.5 give 200.
        coefficients = QVector<QVector<double>>(names.size(), {0.0, 1.0});
        // Finds each active channel's index in the stored tables. A name that is not there gives
        // -1, which is caught before the indices are used.
        for (const QString &active : raw.strings("/header/Acquisition/ActiveChannelNames"))
            positions.append(names.indexOf(active));
    } else {
        sampleRate = raw.doubles("/header/AcquisitionSampleRate").value(0);
        names = raw.strings("/header/AIChannelNames");
        scales = raw.doubles("/header/AIChannelScales");
        coefficients = raw.doubleRows("/header/AIScalingCoefficients");
        // The flags are there, all set: the tables are taken as stored.
        const QVector<double> isActive = raw.doubles("/header/IsAIChannelActive");
        QCOMPARE(isActive.size(), scales.size());
        for (int i = 0; i < isActive.size(); ++i) {
            QVERIFY(isActive.at(i) != 0);
            positions.append(i);
        }
    }
    QCOMPARE(positions.size(), channelCount);
    QVERIFY(!positions.contains(-1));

    converter->reader.openFile(path);
    converter->reader.openGroup("/header/");
    QVERIFY(converter->readHeader());
    QCOMPARE(converter->sampleRate(), sampleRate);
    QCOMPARE(converter->channelCount(), channelCount);
    QVector<QVector<double>> channelCoefficients;
    QVector<double> channelScales;
    for (int i = 0; i < channelCount; ++i) {
        const int position = positions.at(i);
        QCOMPARE(converter->channelNames().at(i), names.at(position));
        QCOMPARE(converter->channelScales().at(i), scales.at(position));
        QCOMPARE(converter->scalingCoefficients().at(i), coefficients.at(position));
        channelCoefficients.append(coefficients.at(position));
        channelScales.append(scales.at(position));
    }

    ScaledValueTables tables;
    // Built in the order of the converted channels, so index i means the same channel here, in the
    // converter and in the sweep's rows.
    tables.build(channelScales, channelCoefficients);
    converter->reader.openGroup("/");
    for (int sweep = 1; sweep <= sweepCount; ++sweep) {
        const QString name = QString("sweep_%1").arg(sweep, 4, 10, QLatin1Char('0'));
        const QVector<QVector<qint16>> rawRows =
            raw.int16Rows(("/" + name + "/analogScans").toUtf8().constData());
        // The sweep has rows for the active channels alone, so their number matches channelCount
        // even where the header names more. It also makes first() valid below.
        QCOMPARE(rawRows.size(), channelCount);

        QVERIFY(converter->openSweep(name));
        QCOMPARE(converter->scansPerSweep(), rawRows.first().size());
        QCOMPARE(rowsInBlocks(*converter), rawRows);
        converter->closeSweep();
        for (int i = 0; i < channelCount; ++i) {
            const QVector<qint16> &samples = rawRows.at(i);
            QVector<quint64> values(samples.size());
            tables.convert(i, samples.constData(), samples.size(), values.data());
            // The whole sweep was compared as raw counts above, so scaling is sampled at the
            // first, second, middle and last scan: 0, 1, 5 and 9 of 10. A sweep needs at least two
            // scans.
            for (int k : {0, 1, int(samples.size()) / 2, int(samples.size()) - 1}) {
                const double expected =
                    ReferenceScaling::value(samples.at(k), channelCoefficients.at(i), channelScales.at(i));
                // The tables give big-endian bit patterns, which are turned to host order first.
                // Comparing patterns demands exact equality, whereas QCOMPARE on two doubles
                // allows a small difference.
                QCOMPARE(qFromBigEndian(values.at(k)), bits(expected));
            }
        }
    }
    QCOMPARE(converter->toPlainText(), grouped ? uncalibrated : QString());
}

// Runs with a core application object and no GUI, so nothing the tests create may be a widget.
QTEST_GUILESS_MAIN(TestSweepReading)
#include "tst_sweepReading.moc"
