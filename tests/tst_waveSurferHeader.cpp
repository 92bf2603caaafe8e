/*
 * Tests how a recording's header becomes a sample rate, channel tables and log lines, for a flat
 * and a grouped layout. A test writes a small HDF5 file, lets the fixture go out of scope, then
 * calls readHeaderOf() and compares what the converter holds and has logged. Most files and
 * expected values come from the same constant tables, the expected entries being picked by
 * position. Tests of refused headers call readGoodHeader() first, so that verifyGoodHeaderKept()
 * can show that the failed read changed nothing. Each test row gets a fresh converter, while the
 * directory and the file counter are shared.
 */
#include "RecordingUnderTest.h"
#include "Hdf5Fixture.h"
#include "SampleRecording.h"

#include <QtTest>

#include <memory>

namespace {
const QStringList analogNames{"AI0", "AI1", "AI2", "AI3"};
const QStringList analogUnits{"V", "mV", "pA", "nA"};
const QVector<double> analogScales{0.5, 2.0, 10.0, 0.25};
// Row i is {i, 10 + i}, so that a moved row shows where it came from.
const QVector<QVector<double>> analogCoefficients{{0, 10}, {1, 11}, {2, 12}, {3, 13}};
const QString notFound = QStringLiteral("Error: dataSet not found - ");

// The first count entries of a table.
template <typename Table>
Table firstEntries(const Table &table, int count)
{
    // A count of -1 makes mid() return the whole table, so a negative count shortens nothing here;
    // headerOf() puts such a table in leftOut instead.
    return table.mid(0, count);
}

// The channel tables of one header; a negative count leaves a table out.
struct Tables
{
    QStringList names = analogNames;
    int unitCount = 4;
    int scaleCount = 4;
    int coefficientRows = 4;
};

// The analog channels' header, its tables cut to the counts; tableNames are
// those of the units, scales and coefficients in the layout.
SampleRecording headerOf(SampleRecording::Layout layout, const Tables &tables, const QStringList &tableNames)
{
    SampleRecording header;
    header.layout = layout;
    header.names = tables.names;
    header.units = firstEntries(analogUnits, tables.unitCount);
    header.scales = firstEntries(analogScales, tables.scaleCount);
    header.coefficients = firstEntries(analogCoefficients, tables.coefficientRows);
    // Must keep the order of tableNames (units, scales, coefficients), as the loop pairs the two
    // by index. A count of 0 does not leave the table out.
    const int counts[] = {tables.unitCount, tables.scaleCount, tables.coefficientRows};
    for (int i = 0; i < 3; ++i) {
        if (counts[i] < 0)
            header.leftOut.append(tableNames.at(i));
    }
    return header;
}

void writeFlatHeader(Hdf5Fixture &file, const Tables &tables)
{
    SampleRecording header = headerOf(SampleRecording::Layout::Flat, tables,
                                      {"AIChannelUnits", "AIChannelScales", "AIScalingCoefficients"});
    header.version = "0.97";
    header.sampleRate = 1000.0;
    header.writeHeader(file);
}

// An empty list of active names leaves that data set out.
void writeGroupedHeader(Hdf5Fixture &file, const Tables &tables, const QStringList &activeNames)
{
    SampleRecording header = headerOf(SampleRecording::Layout::Grouped, tables,
                                      {"AnalogChannelUnits", "AnalogChannelScales", "AnalogScalingCoefficients"});
    // Of the plain decimal versions tested here, 0.913 is the lowest whose rate is kept as stored,
    // so 20000 Hz is expected back as it is.
    header.version = "0.913";
    header.sampleRate = 20000.0;
    header.activeNames = activeNames;
    if (activeNames.isEmpty())
        header.leftOut.append("ActiveChannelNames");
    header.writeHeader(file);
}

// Positions index analogCoefficients and must lie in 0 to 3, as at() takes no others. Repeats are
// allowed, as in {1, 3, 2, 3}.
QVector<QVector<double>> rowsOf(const QVector<int> &positions)
{
    QVector<QVector<double>> rows;
    for (int position : positions)
        rows.append(analogCoefficients.at(position));
    return rows;
}

// The analog names, units and scales at the given positions, in that order.
struct ChannelTables
{
    QStringList names;
    QStringList units;
    QVector<double> scales;
};

ChannelTables tablesAt(const QVector<int> &positions)
{
    ChannelTables tables;
    for (int position : positions) {
        tables.names << analogNames.at(position);
        tables.units << analogUnits.at(position);
        tables.scales << analogScales.at(position);
    }
    return tables;
}
}

class TestWaveSurferHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void flatLayout();
    void flatLayoutWinsOverGrouped();
    void groupedLayout_data();
    void groupedLayout();
    void groupedWithoutActiveChannelNames_data();
    void groupedWithoutActiveChannelNames();
    void groupedWithMostChannels();
    void inactiveFlatChannels_data();
    void inactiveFlatChannels();
    void unreadableActiveFlags();
    void refusedHeaders_data();
    void refusedHeaders();
    void flatWithoutUnitsIsRefused();
    void unusableHeaders_data();
    void unusableHeaders();
    void sampleRateOfEarlyVersions_data();
    void sampleRateOfEarlyVersions();
    void unsupportedHeaders_data();
    void unsupportedHeaders();
    void longTextsAreCut();

private:
    // Opens the file at path with its header group current and reads the header.
    bool readHeaderOf(const QString &path);
    // Reads a good header first, so that a refused one can be seen to leave it alone.
    void readGoodHeader();
    void verifyGoodHeaderKept();

    QTemporaryDir dir;
    std::unique_ptr<RecordingUnderTest> converter;
    // Numbers the files across tests, since the data rows of one test would otherwise share a path
    // in dir.
    int fileNumber = 0;
};

void TestWaveSurferHeader::initTestCase()
{
    QVERIFY(dir.isValid());
}

// QtTest calls this before each data row, so log lines and header values of one row cannot reach
// the next.
void TestWaveSurferHeader::init()
{
    converter.reset(new RecordingUnderTest);
}

void TestWaveSurferHeader::cleanup()
{
    converter.reset();
}

// The order matters: data sets are looked up from the current group, so the file must be open and
// its header group entered before readHeader() runs.
bool TestWaveSurferHeader::readHeaderOf(const QString &path)
{
    converter->reader.openFile(path);
    converter->reader.openGroup("/header/");
    return converter->readHeader();
}

// Leaves the converter with the flat header's values and an empty log. The clear() after the read
// must not drop those values, as verifyGoodHeaderKept() looks for them later.
void TestWaveSurferHeader::readGoodHeader()
{
    const QString path = dir.filePath(QString("good%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        writeFlatHeader(file, Tables());
    }
    QVERIFY(readHeaderOf(path));
    converter->clear();
}

// Expects what writeFlatHeader() stores for default Tables: 1000 Hz and all four channels in file
// order. The log is left to the callers, since its lines differ from test to test. QCOMPARE
// returns from the function it stands in, so a mismatch here marks the test as failed while the
// caller runs on.
void TestWaveSurferHeader::verifyGoodHeaderKept()
{
    QCOMPARE(converter->sampleRate(), 1000.0);
    QCOMPARE(converter->channelCount(), 4);
    QCOMPARE(converter->channelNames(), analogNames);
    QCOMPARE(converter->channelUnits(), analogUnits);
    QCOMPARE(converter->channelScales(), analogScales);
    QCOMPARE(converter->scalingCoefficients(), analogCoefficients);
}

void TestWaveSurferHeader::flatLayout()
{
    const QString path = dir.filePath("flat.h5");
    {
        Hdf5Fixture file(path);
        writeFlatHeader(file, Tables());
    }
    QVERIFY(readHeaderOf(path));
    verifyGoodHeaderKept();
    QCOMPARE(converter->logLines(), QStringList());
}

void TestWaveSurferHeader::flatLayoutWinsOverGrouped()
{
    const QString path = dir.filePath("both.h5");
    {
        Hdf5Fixture file(path);
        writeFlatHeader(file, Tables());
        // The grouped entries are chosen to show if they are used: the rate is 20000 instead of
        // 1000, and AI9 is in none of the flat tables.
        file.doubles("/header/Acquisition/SampleRate", {1, 1}, {20000.0});
        file.strings("/header/Acquisition/ActiveChannelNames", {"AI9"});
        file.strings("/header/Acquisition/AnalogChannelNames", {"AI9"});
    }
    QVERIFY(readHeaderOf(path));
    verifyGoodHeaderKept();
    QCOMPARE(converter->logLines(), QStringList());
}

// When some channels are left out, the selected entries move to the front and the places behind
// them keep what they held. For AI1 and AI3, entry 0 takes row 1 and entry 1 takes row 3 while
// entries 2 and 3 stay, which gives {1, 3, 2, 3}. channelCount tells how many of the leading
// entries count, here 2.
void TestWaveSurferHeader::groupedLayout_data()
{
    QTest::addColumn<QStringList>("activeNames");
    QTest::addColumn<bool>("withCoefficients");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<QVector<int>>("positions");

    // positions: where each table entry comes from after the selection.
    QTest::newRow("AI1, AI3 active")
        << QStringList{"AI1", "AI3"} << true << 2 << QVector<int>{1, 3, 2, 3};
    QTest::newRow("AI0, AI2 active")
        << QStringList{"AI0", "AI2"} << true << 2 << QVector<int>{0, 2, 2, 3};
    QTest::newRow("AI3 active")
        << QStringList{"AI3"} << true << 1 << QVector<int>{3, 1, 2, 3};
    QTest::newRow("all active")
        << analogNames << true << 4 << QVector<int>{0, 1, 2, 3};
    // With every analog name listed, the tables stay in file order and the order of the list does
    // not matter. A shorter list out of order is refused, as a row of refusedHeaders_data() shows.
    QTest::newRow("all active, listed in another order")
        << QStringList{"AI3", "AI1", "AI2", "AI0"} << true << 4 << QVector<int>{0, 1, 2, 3};
    QTest::newRow("AI1, AI3 active, no coefficients")
        << QStringList{"AI1", "AI3"} << false << 2 << QVector<int>{1, 3, 2, 3};
    QTest::newRow("all active, no coefficients")
        << analogNames << false << 4 << QVector<int>{0, 1, 2, 3};
}

void TestWaveSurferHeader::groupedLayout()
{
    QFETCH(QStringList, activeNames);
    QFETCH(bool, withCoefficients);
    QFETCH(int, channelCount);
    QFETCH(QVector<int>, positions);

    const QString path = dir.filePath(QString("grouped%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        Tables tables;
        tables.coefficientRows = withCoefficients ? 4 : -1;
        writeGroupedHeader(file, tables, activeNames);
    }
    QVERIFY(readHeaderOf(path));
    const QString uncalibrated = "Warning: no scaling coefficients in the file: values are raw counts "
                                 "divided by the channel scale, not calibrated units";
    QCOMPARE(converter->logLines(), withCoefficients ? QStringList() : QStringList{uncalibrated});
    QCOMPARE(converter->sampleRate(), 20000.0);
    QCOMPARE(converter->channelCount(), channelCount);

    const ChannelTables expected = tablesAt(positions);
    QCOMPARE(converter->channelNames(), expected.names);
    QCOMPARE(converter->channelUnits(), expected.units);
    QCOMPARE(converter->channelScales(), expected.scales);
    // Without the table each of the four entries gets the row {0, 1}, also those behind the
    // selection, hence 4 rows even where 2 channels are active.
    const QVector<QVector<double>> coefficients = withCoefficients
        ? rowsOf(positions)
        : QVector<QVector<double>>(4, {0.0, 1.0});
    QCOMPARE(converter->scalingCoefficients(), coefficients);
}

// The number reported is the read of the missing list plus the reads after it. A coefficient table
// adds one more read, so 5 lines instead of 4.
void TestWaveSurferHeader::groupedWithoutActiveChannelNames_data()
{
    QTest::addColumn<bool>("withCoefficients");
    QTest::addColumn<int>("reported");

    QTest::newRow("without coefficients") << false << 4;
    QTest::newRow("with coefficients") << true << 5;
}

// The missing list is reported after its read and after every later one.
void TestWaveSurferHeader::groupedWithoutActiveChannelNames()
{
    QFETCH(bool, withCoefficients);
    QFETCH(int, reported);

    const QString path = dir.filePath(QString("noActive%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        Tables tables;
        tables.coefficientRows = withCoefficients ? 4 : -1;
        writeGroupedHeader(file, tables, QStringList());
    }
    QVERIFY(readHeaderOf(path));
    const QString line = notFound + "Acquisition/ActiveChannelNames";
    QCOMPARE(converter->logLines(), QStringList(QVector<QString>(reported, line).toList()));
    // The header is still accepted, but with no channel selected: the count is 0 while the name
    // table stays whole and in file order. The log has no warning about coefficients either, even
    // in the row without them.
    QCOMPARE(converter->channelCount(), 0);
    QCOMPARE(converter->channelNames(), analogNames);
}

// As many channels as a header may list, every one active but the first, so
// that each is found one place further on than its place in the selection:
// a search of the whole table per channel made this header take seconds.
void TestWaveSurferHeader::groupedWithMostChannels()
{
    const int count = Hdf5FileReader::MaxEntries;
    QStringList names, units;
    QVector<double> scales;
    for (int i = 0; i < count; ++i) {
        names << QString("C%1").arg(i);
        units << QString("U%1").arg(i);
        scales << i;
    }
    const QString path = dir.filePath("mostChannels.h5");
    SampleRecording header;
    header.layout = SampleRecording::Layout::Grouped;
    header.names = names;
    // Leaves out C0 alone, so C1 moves from place 1 to place 0, C2 from 2 to 1, and so on to the
    // last.
    header.activeNames = names.mid(1);
    header.units = units;
    header.scales = scales;
    header.leftOut = QStringList{"AnalogScalingCoefficients"};
    header.write(path);
    QVERIFY(readHeaderOf(path));
    QCOMPARE(converter->channelCount(), count - 1);
    // Just the first count - 1 entries are compared, because the last place lies behind the
    // selection and is not part of the result.
    QCOMPARE(converter->channelNames().mid(0, count - 1), names.mid(1));
    QCOMPARE(converter->channelUnits().mid(0, count - 1), units.mid(1));
    QCOMPARE(converter->channelScales().mid(0, count - 1), scales.mid(1));
}

// Flags select the channels here, and the tables come out cut to the active ones, unlike the
// grouped layout, where old entries stay behind them. The coefficients may have a row per analog
// channel or a row per active one. With AI0 and AI2 active, 4 rows are picked by channel (0 and
// 2), while 2 rows are taken as they stand (0 and 1).
void TestWaveSurferHeader::inactiveFlatChannels_data()
{
    QTest::addColumn<QVector<double>>("isActive");
    QTest::addColumn<int>("coefficientRows");
    QTest::addColumn<QVector<int>>("positions");
    QTest::addColumn<QVector<int>>("coefficientPositions");

    QTest::newRow("AI0, AI2 active, a row per AI channel")
        << QVector<double>{1, 0, 1, 0} << 4 << QVector<int>{0, 2} << QVector<int>{0, 2};
    QTest::newRow("AI0, AI2 active, a row per active channel")
        << QVector<double>{1, 0, 1, 0} << 2 << QVector<int>{0, 2} << QVector<int>{0, 1};
    // The 0.5 shows that the flag itself is compared with zero: cut to an integer it would become
    // 0, and AI3 would be lost.
    QTest::newRow("any nonzero flag is active")
        << QVector<double>{2, 0, -1, 0.5} << 4 << QVector<int>{0, 2, 3} << QVector<int>{0, 2, 3};
    QTest::newRow("all active")
        << QVector<double>{1, 1, 1, 1} << 4 << QVector<int>{0, 1, 2, 3}
        << QVector<int>{0, 1, 2, 3};
    // Three flags cannot be matched to four channels, so they have no effect: all channels stay in
    // and nothing is logged.
    QTest::newRow("flags for another channel count")
        << QVector<double>{1, 0, 1} << 4 << QVector<int>{0, 1, 2, 3} << QVector<int>{0, 1, 2, 3};
}

void TestWaveSurferHeader::inactiveFlatChannels()
{
    QFETCH(QVector<double>, isActive);
    QFETCH(int, coefficientRows);
    QFETCH(QVector<int>, positions);
    QFETCH(QVector<int>, coefficientPositions);

    const QString path = dir.filePath(QString("inactive%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        Tables tables;
        tables.coefficientRows = coefficientRows;
        writeFlatHeader(file, tables);
        file.column("/header/IsAIChannelActive", isActive);
    }
    QVERIFY(readHeaderOf(path));
    QCOMPARE(converter->logLines(), QStringList());

    const ChannelTables expected = tablesAt(positions);
    QCOMPARE(converter->channelCount(), positions.size());
    QCOMPARE(converter->channelNames(), expected.names);
    QCOMPARE(converter->channelUnits(), expected.units);
    QCOMPARE(converter->channelScales(), expected.scales);
    QCOMPARE(converter->scalingCoefficients(), rowsOf(coefficientPositions));
}

// A flag table that cannot be read is reported once and leaves every channel in.
void TestWaveSurferHeader::unreadableActiveFlags()
{
    const QString path = dir.filePath("badFlags.h5");
    {
        Hdf5Fixture file(path);
        writeFlatHeader(file, Tables());
        // Four rows by two columns is a true matrix, unlike the n by 1 shape used for the sample
        // rate, and is not accepted as a flag table.
        file.doubles("/header/IsAIChannelActive", {4, 2}, {1, 1, 0, 0, 1, 1, 0, 0});
    }
    QVERIFY(readHeaderOf(path));
    QCOMPARE(converter->logLines(),
             QStringList{"Error: dataSet contains multidimensional array - IsAIChannelActive"});
    verifyGoodHeaderKept();
}

// Tables are measured against the number of active names in the grouped layout and against the
// number of scales in the flat one. The grouped rows also cover the move to the front: an entry
// must exist at the channel's own place in the table, not just at its place in the selection. Flat
// rows leave activeNames empty, as it is not used for them.
void TestWaveSurferHeader::refusedHeaders_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("unitCount");
    QTest::addColumn<int>("scaleCount");
    QTest::addColumn<int>("coefficientRows");
    QTest::addColumn<QStringList>("activeNames");
    QTest::addColumn<QString>("message");

    const QString fewer = QStringLiteral("Error: the header holds fewer %1 than channels");
    QTest::newRow("active name not among the analog names")
        << true << analogNames << 4 << 4 << 4 << QStringList{"AI1", "AI9"}
        << "Error: active channel not found among the analog channels: AI9";
    // Moving AI2 into entry 0 overwrites AI0 before AI0 has been moved, so this order cannot be
    // served in place and must be refused.
    QTest::newRow("active names in another order, entry overwritten")
        << true << analogNames << 4 << 4 << 4 << QStringList{"AI2", "AI0"}
        << "Error: active channels are not in the order of the analog channels: AI0";
    QTest::newRow("active name listed twice")
        << true << analogNames << 4 << 4 << 4 << QStringList{"AI1", "AI1"}
        << "Error: active channel listed more than once: AI1";
    QTest::newRow("more active names than analog names")
        << true << QStringList{"AI0", "AI1"} << 2 << 2 << 2 << QStringList{"AI0", "AI1", "AI2"}
        << fewer.arg("channel names");
    // Two units equal the two active names in number, but AI3 sits at place 3, so its unit does
    // not exist. Comparing the counts alone would let this header through.
    QTest::newRow("selection beyond the units")
        << true << analogNames << 2 << 4 << 4 << QStringList{"AI1", "AI3"}
        << fewer.arg("channel units");
    QTest::newRow("selection beyond the coefficient rows")
        << true << analogNames << 4 << 4 << 3 << QStringList{"AI1", "AI3"}
        << fewer.arg("rows of scaling coefficients");
    QTest::newRow("grouped, fewer scales than active names")
        << true << analogNames << 4 << 3 << 4 << analogNames << fewer.arg("channel scales");
    // With all four channels active no entry has to move, so the comparison of counts must find
    // that the fourth row is absent.
    QTest::newRow("grouped, fewer coefficient rows than active names")
        << true << analogNames << 4 << 4 << 3 << analogNames
        << fewer.arg("rows of scaling coefficients");
    QTest::newRow("flat, fewer names than scales")
        << false << QStringList{"AI0", "AI1", "AI2"} << 4 << 4 << 4 << QStringList()
        << fewer.arg("channel names");
    QTest::newRow("flat, fewer units than scales")
        << false << analogNames << 3 << 4 << 4 << QStringList() << fewer.arg("channel units");
    QTest::newRow("flat, fewer coefficient rows than scales")
        << false << analogNames << 4 << 4 << 2 << QStringList()
        << fewer.arg("rows of scaling coefficients");
}

void TestWaveSurferHeader::refusedHeaders()
{
    QFETCH(bool, grouped);
    QFETCH(QStringList, names);
    QFETCH(int, unitCount);
    QFETCH(int, scaleCount);
    QFETCH(int, coefficientRows);
    QFETCH(QStringList, activeNames);
    QFETCH(QString, message);

    readGoodHeader();
    const QString path = dir.filePath(QString("refused%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        Tables tables;
        tables.names = names;
        tables.unitCount = unitCount;
        tables.scaleCount = scaleCount;
        tables.coefficientRows = coefficientRows;
        if (grouped)
            writeGroupedHeader(file, tables, activeNames);
        else
            writeFlatHeader(file, tables);
    }
    QVERIFY(!readHeaderOf(path));
    QCOMPARE(converter->logLines(), QStringList{message});
    verifyGoodHeaderKept();
}

// Headers whose documents would have no usable time step or no data at all.
void TestWaveSurferHeader::unusableHeaders_data()
{
    QTest::addColumn<QVector<double>>("rate");
    QTest::addColumn<QVector<double>>("isActive");
    QTest::addColumn<int>("scaleCount");
    QTest::addColumn<QString>("message");

    const QString rate = QStringLiteral("Error: sample rate is not a positive number: ");
    const QString noChannel = QStringLiteral("Error: the header lists no channel to convert");
    QTest::newRow("rate 0") << QVector<double>{0} << QVector<double>() << 4 << rate + "0";
    QTest::newRow("negative rate") << QVector<double>{-1000} << QVector<double>() << 4 << rate + "-1000";
    QTest::newRow("rate NaN") << QVector<double>{qQNaN()} << QVector<double>() << 4 << rate + "nan";
    QTest::newRow("infinite rate") << QVector<double>{qInf()} << QVector<double>() << 4 << rate + "inf";
    // A rate data set without a value gives the same message as a stored zero.
    QTest::newRow("rate stored empty") << QVector<double>() << QVector<double>() << 4 << rate + "0";
    QTest::newRow("no channel active")
        << QVector<double>{1000} << QVector<double>{0, 0, 0, 0} << 4 << noChannel;
    // The flat layout counts its channels by the scales, so an empty table means no channel,
    // although four names, units and coefficient rows are present.
    QTest::newRow("empty scales table") << QVector<double>{1000} << QVector<double>() << 0 << noChannel;
}

void TestWaveSurferHeader::unusableHeaders()
{
    QFETCH(QVector<double>, rate);
    QFETCH(QVector<double>, isActive);
    QFETCH(int, scaleCount);
    QFETCH(QString, message);

    readGoodHeader();
    const QString path = dir.filePath(QString("unusable%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        file.fixedStrings("/header/VersionString", {1}, {"0.97"}, 4);
        // An empty rate gives the shape {0, 1}: the data set exists but holds no value.
        // writeFlatHeader() cannot express this, as it sets the rate as a single number.
        file.doubles("/header/AcquisitionSampleRate", {hsize_t(rate.size()), 1},
                     std::vector<double>(rate.begin(), rate.end()));
        file.strings("/header/AIChannelNames", analogNames);
        file.strings("/header/AIChannelUnits", analogUnits);
        file.column("/header/AIChannelScales", firstEntries(analogScales, scaleCount));
        file.matrix("/header/AIScalingCoefficients", analogCoefficients);
        if (!isActive.isEmpty())
            file.column("/header/IsAIChannelActive", isActive);
    }
    QVERIFY(!readHeaderOf(path));
    QCOMPARE(converter->logLines(), QStringList{message});
    verifyGoodHeaderKept();
}

// Early versions stored the rate asked for; the timebase ran at 100 MHz
// divided by a whole number of ticks.
void TestWaveSurferHeader::sampleRateOfEarlyVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("note");

    const double corrected = 100e6 / 3333;
    QTest::newRow("0.912 at 29997 Hz") << "0.912" << 29997.0 << corrected
        << "Note: sample rate corrected from 29997 Hz to 30003.0003 Hz (recorded with WaveSurfer 0.912)";
    QTest::newRow("0.912 at 30000 Hz") << "0.912" << 30000.0 << corrected
        << "Note: sample rate corrected from 30000 Hz to 30003.0003 Hz (recorded with WaveSurfer 0.912)";
    QTest::newRow("0.912, whole tick count") << "0.912" << 20000.0 << 20000.0 << QString();
    // The limit of the correction lies between 0.912 and 0.913. The next row, 1.0.2, is not a
    // plain decimal, and its rate stays as well.
    QTest::newRow("0.913") << "0.913" << 29997.0 << 29997.0 << QString();
    QTest::newRow("1.0.2") << "1.0.2" << 29997.0 << 29997.0 << QString();
    // Only a plain decimal, white space around it, counts as a version.
    const QString spaced = "Note: sample rate corrected from 29997 Hz to 30003.0003 Hz (recorded with WaveSurfer %1)";
    // White space is ignored when the version is read as a number, but the note quotes the text as
    // stored, spaces and tab included.
    QTest::newRow("spaces around") << " \t0.912 " << 29997.0 << corrected << spaced.arg(" \t0.912 ");
    QTest::newRow("whole number") << "0" << 29997.0 << corrected << spaced.arg("0");
    QTest::newRow("point without digits") << "0." << 29997.0 << 29997.0 << QString();
    QTest::newRow("letters after") << "0.912a" << 29997.0 << 29997.0 << QString();
    QTest::newRow("comma") << "0,912" << 29997.0 << 29997.0 << QString();
    QTest::newRow("no-break space") << QString::fromUtf8("\u00a00.912") << 29997.0 << 29997.0 << QString();
}

void TestWaveSurferHeader::sampleRateOfEarlyVersions()
{
    QFETCH(QString, version);
    QFETCH(double, stored);
    QFETCH(double, expected);
    QFETCH(QString, note);

    const QString path = dir.filePath(QString("version%1.h5").arg(++fileNumber));
    {
        Hdf5Fixture file(path);
        writeFlatHeader(file, Tables());
        file.fixedStrings("/header/VersionString2", {1}, {version.toStdString()}, size_t(version.size()));
    }
    {
        // The fixture's own version and rate give way to the row's.
        const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        // The old link has to go first, because H5Lmove does not replace a link that already
        // exists under the new name.
        H5Ldelete(file, "/header/VersionString", H5P_DEFAULT);
        H5Lmove(file, "/header/VersionString2", file, "/header/VersionString", H5P_DEFAULT, H5P_DEFAULT);
        const hid_t rate = H5Dopen2(file, "/header/AcquisitionSampleRate", H5P_DEFAULT);
        // H5S_ALL copies as many doubles from memory as the data set holds, so this relies on the
        // rate being a single value.
        H5Dwrite(rate, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &stored);
        // Closed before the file, since by default HDF5 keeps a file open while an object in it is
        // still open.
        H5Dclose(rate);
        H5Fclose(file);
    }
    QVERIFY(readHeaderOf(path));
    QCOMPARE(converter->sampleRate(), expected);
    QCOMPARE(converter->logLines(), note.isEmpty() ? QStringList() : QStringList{note});
}

// A missing table is reported by each later read, then the header is refused.
void TestWaveSurferHeader::flatWithoutUnitsIsRefused()
{
    readGoodHeader();
    const QString path = dir.filePath("noUnits.h5");
    {
        Hdf5Fixture file(path);
        Tables tables;
        tables.unitCount = -1;
        writeFlatHeader(file, tables);
    }
    QVERIFY(!readHeaderOf(path));
    const QString line = notFound + "AIChannelUnits";
    // The three equal lines come from the read of the units and the two reads after it. The fourth
    // is the refusal, where a table that is absent counts as too short.
    QCOMPARE(converter->logLines(),
             QStringList({line, line, line,
                          "Error: the header holds fewer channel units than channels"}));
    verifyGoodHeaderKept();
}

// The layout text says what the file lacks, and unsupportedHeaders() builds the file from it. The
// last two rows show that channel names alone do not make a layout: with no sample rate stored,
// neither flat nor grouped names lead to an accepted header.
void TestWaveSurferHeader::unsupportedHeaders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("message");

    const QString noChannels =
        QStringLiteral("Error: no acquisition channels found. This file format not supported.");
    QTest::newRow("no version") << "noVersion" << "Error: file version number not found";
    QTest::newRow("no sample rate, no Acquisition group") << "noAcquisition" << noChannels;
    QTest::newRow("Acquisition group without sample rate") << "noSampleRate" << noChannels;
}

void TestWaveSurferHeader::unsupportedHeaders()
{
    QFETCH(QString, layout);
    QFETCH(QString, message);

    readGoodHeader();
    const QString path = dir.filePath(layout + ".h5");
    {
        Hdf5Fixture file(path);
        if (layout != "noVersion")
            file.fixedStrings("/header/VersionString", {1}, {"0.97"}, 4);
        if (layout == "noSampleRate")
            file.strings("/header/Acquisition/AnalogChannelNames", {"AI5"});
        else
            file.strings("/header/AIChannelNames", {"AI5"});
        // Of the three files just this one has a rate, so that the version is what stops it; in
        // the other two the absent rate is what is tested.
        if (layout == "noVersion")
            file.doubles("/header/AcquisitionSampleRate", {1, 1}, {5.0});
    }
    QVERIFY(!readHeaderOf(path));
    QCOMPARE(converter->logLines(), QStringList{message});
    verifyGoodHeaderKept();
}

// longTextsAreCut() is defined below this line, which works because moc needs only its declaration
// in the class.
QTEST_GUILESS_MAIN(TestWaveSurferHeader)
#include "tst_waveSurferHeader.moc"

// Header texts of a megabyte, as a small file stores them compressed, are
// kept and logged at a thousand characters; the note of the digital lines
// left out names them all in one line.
void TestWaveSurferHeader::longTextsAreCut()
{
    const int bound = 1000;
    const std::string huge(1 << 20, 'x');
    const std::string atBound(bound, 'b');
    // Cut in the middle of a character beyond 16 bits: it is left out whole.
    const std::string splitPair = std::string(bound - 1, 'p') + "\xF0\x9F\x98\x80" + "tail";
    const QString path = dir.filePath("longTexts.h5");
    {
        Hdf5Fixture file(path);
        file.variableStrings("/header/VersionString", {1}, {"0.982" + huge});
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {1000.0});
        file.variableStrings("/header/AIChannelNames", {3}, {huge, atBound, splitPair});
        file.variableStrings("/header/AIChannelUnits", {3}, {"V", "mV", "u" + huge});
        file.column("/header/AIChannelScales", {1, 1, 1});
        // With coefficients present, the warning about raw counts adds no line to the log, which
        // is expected to hold exactly two.
        file.matrix("/header/AIScalingCoefficients", {{0, 1}, {0, 1}, {0, 1}});
        file.variableStrings("/header/DIChannelNames", {2}, {huge, "line" + huge});
        file.column("/header/IsDIChannelActive", {1, 1});
    }
    QVERIFY(readHeaderOf(path));
    const QString cut(bound, 'x');
    // The limit covers the whole text, so the 5 characters of the version leave room for 995 x.
    QCOMPARE(converter->versionString(), "0.982" + cut.left(bound - 5));
    // The character after the 999 p takes two UTF-16 units, at places 999 and 1000. A cut at 1000
    // would keep half of it, so 999 characters are expected instead of 1000.
    QCOMPARE(converter->channelNames(), QStringList({cut, QString(bound, 'b'), QString(bound - 1, 'p')}));
    QCOMPARE(converter->channelUnits(), QStringList({"V", "mV", "u" + cut.left(bound - 1)}));
    QCOMPARE(converter->digitalLineNames(), QStringList({cut, "line" + cut.left(bound - 4)}));
    const QStringList log = converter->logLines();
    QCOMPARE(log.first(), QString("Warning: header texts longer than 1000 characters cut to their first 1000: "
                                  "the version, channel names, channel units, digital line names"));
    QCOMPARE(log.size(), 2);
    QVERIFY(log.last().startsWith("Note: 2 digital input lines not converted ("));
    // Room for two names of 1000 characters and under 100 characters of wording; one uncut name of
    // a megabyte would go far beyond it.
    QVERIFY(log.last().size() < 2 * bound + 100);
}
