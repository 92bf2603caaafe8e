/*
 * Checks byte by byte what StelvarDocument puts into a file, how it behaves when a file cannot be
 * opened or filled, and whether the sizes worked out by StelvarWriter and StelvarSizeCheck agree
 * with real bytes. Many tests hand a lambda to writeDocument, which opens a document, runs the
 * lambda, closes the document and returns the file's bytes for comparison with hex text, a
 * QDataStream or the golden document. Tests of failures and sizes drive the document themselves,
 * because they need the results of single calls. The order is open, write, close, read back, since
 * a lost write may show only at close.
 */
#include "document/StelvarDocument.h"
#include "document/StelvarFormat.h"
#include "document/StelvarSizeCheck.h"
#include "document/StelvarWriter.h"
#include "FileSizeLimit.h"
#include "GoldenDocument.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>
#include <limits>

namespace {

using Writer = std::function<void(StelvarDocument &)>;

using namespace StelvarFormat;

// QByteArray::fromHex skips characters that are not hex digits, so the expected bytes can be
// spaced by field: "0001 00000000" gives six bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Reads four bytes without a bounds check, so callers compare the size of the bytes first. The
// offset need not be aligned.
qint32 int32At(const QByteArray &bytes, int offset)
{
    return qFromBigEndian<qint32>(bytes.constData() + offset);
}

// Copies the bits instead of converting the number, which is how a NaN with a chosen payload can
// be made.
double doubleFromBits(quint64 bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// QtTest runs the private slots in the order declared here, and a slot ending in _data first,
// once, to supply the rows for its namesake. A slot with rows runs once per row, on the same
// object.
class TestStelvarDocument : public QObject
{
    Q_OBJECT

private slots:
    void completeDocument();
    void sizeCheck_data();
    void sizeCheck();
    void unitPrefix_data();
    void unitPrefix();
    void notes_data();
    void notes();
    void channelRecords_data();
    void channelRecords();
    void traceRecords_data();
    void traceRecords();
    void columnWithoutValues_data();
    void columnWithoutValues();
    void valuesAcrossBlocks_data();
    void valuesAcrossBlocks();
    void columnsFilledBlockByBlock_data();
    void columnsFilledBlockByBlock();
    void openTruncates();
    void openFailure();
    void updateCounts();
    void writeFailure_data();
    void writeFailure();
    void refusesWhatIsNotARegularFile();
    void nextDocumentAfterFailure();
    void modelSizeIsDocumentSize_data();
    void modelSizeIsDocumentSize();

private:
    QString documentPath() const;
    bool writeDocument(const Writer &write, QByteArray *bytes);

    // One folder serves the whole run and is removed with the test object. What one test leaves in
    // it is still there for the next.
    QTemporaryDir dir;
};

// The one name used by writeDocument and by the tests that open a document themselves, so a test
// can prepare or inspect the very file that is about to be replaced.
QString TestStelvarDocument::documentPath() const
{
    return dir.filePath(QStringLiteral("document.stlv"));
}

// Writes one document into the temporary folder; fails unless every byte
// reached the file.
bool TestStelvarDocument::writeDocument(const Writer &write, QByteArray *bytes)
{
    // A new object for each call, so no channels or positions carry over from an earlier document.
    // On failure the caller's bytes stay as they were.
    StelvarDocument document;
    if (!document.open(documentPath()))
        return false;
    write(document);
    // The result of close has to be checked: a small document can sit in a buffer until then, as
    // the row "header, lost at close" in writeFailure shows.
    if (!document.close())
        return false;
    QFile file(documentPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

void TestStelvarDocument::completeDocument()
{
    // The calls follow the order of the sections in the file. The channels are set before the
    // channel records that use them, and the unit mV given here is recorded as V.
    const Writer write = [](StelvarDocument &document) {
        const double values[] = { 1.0, -2.5, 0.1 };
        document.setChannels({ QStringLiteral("Vm") }, { QStringLiteral("mV") });
        document.writeHeader(2);
        document.writeTimeColumn(3, QStringLiteral("Time (s)"), 0.0001, 0.0001);
        document.writeDataColumn(3, QStringLiteral("Vm (mV)"), values);
        document.writeNotes(QString(), QStringLiteral("WaveSurfer file"));
        document.writeTraceRecords(1, 1);
        document.writeChannelRecords(1);
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));

    int offset = 0;
    // Compares section by section at a running offset, so a failure names the section that differs
    // instead of only saying that 346 bytes are not equal. Each section's own length is checked
    // first, because a wrong one would shift all the sections after it.
    for (const GoldenDocument::Section &section : GoldenDocument::sections()) {
        QVERIFY2(section.bytes.size() == section.size, section.name);
        QVERIFY2(bytes.mid(offset, section.size) == section.bytes, section.name);
        offset += section.size;
    }
    // Both totals are needed: the first shows that the sections add up to the expected length, the
    // second that the document has no bytes after the last of them.
    QCOMPARE(offset, 346);
    QCOMPARE(bytes.size(), 346);
}

// A single leading letter from the prefix list is dropped if something follows it. The rule looks
// at letters, not at meaning, so Pa becomes a and mmHg becomes mHg, while m alone, KV and dB stay
// whole.
void TestStelvarDocument::unitPrefix_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("written");

    QTest::newRow("mV") << "mV" << "V";
    QTest::newRow("pA") << "pA" << "A";
    QTest::newRow("ms") << "ms" << "s";
    QTest::newRow("kOhm") << "kOhm" << "Ohm";
    QTest::newRow("Pa") << "Pa" << "a";
    QTest::newRow("MOhm") << "MOhm" << "Ohm";
    QTest::newRow("mmHg, one letter only") << "mmHg" << "mHg";
    // Goes through the accepted prefixes one by one, so that dropping a letter from the writer's
    // list fails under that letter's name.
    for (const char *prefix : { "E", "P", "T", "G", "M", "k", "m", "u", "n", "p", "f" })
        QTest::addRow("prefix %s", prefix) << QString(prefix) + "V" << "V";

    QTest::newRow("V") << "V" << "V";
    QTest::newRow("m alone") << "m" << "m";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("Ohm") << "Ohm" << "Ohm";
    QTest::newRow("micro sign") << QString(QChar(0x00B5)) + "V" << QString(QChar(0x00B5)) + "V";
    QTest::newRow("capital K") << "KV" << "KV";
    QTest::newRow("lower-case g") << "gV" << "gV";
    QTest::newRow("dB") << "dB" << "dB";
}

void TestStelvarDocument::unitPrefix()
{
    QFETCH(QString, unit);
    QFETCH(QString, written);

    const Writer write = [&](StelvarDocument &document) {
        document.setChannels({ QStringLiteral("c") }, { unit });
        document.writeChannelRecords(1);
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));

    // Reads the record with the stream version that valuesAcrossBlocks also uses as its reference.
    // The fields must be taken in file order, since a text's length decides where the next field
    // begins.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    qint32 count;
    qint32 kind;
    QString name;
    qint16 beforeUnit;
    QString recordedUnit;
    in >> count >> kind >> name >> beforeUnit >> recordedUnit;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(name, QStringLiteral("c"));
    QCOMPARE(recordedUnit, written);
    // QString compares null and empty as equal, so the comparison above would accept a null unit
    // for an empty one. In the file they differ: FFFFFFFF for null, 00000000 for empty.
    QCOMPARE(recordedUnit.isNull(), false);
    // With the one-letter name c the unit's characters start at byte 20: count 4, kind 4, name 4 +
    // 2, the short 2, unit length 4. For V the rest starts at 22. Taking everything from there
    // also shows that nothing follows the record.
    QCOMPARE(bytes.mid(20 + 2 * written.size()), hex("0001 00000000 00000000"));
}

// Texts are stored as a byte length and then two bytes per UTF-16 unit, so "bc" has length 4. A
// null text has the length FFFFFFFF and no characters, which keeps it distinct from an empty one.
void TestStelvarDocument::notes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("null, then empty") << QString() << QString("") << hex("FFFFFFFF 00000000");
    QTest::newRow("empty, then null") << QString("") << QString() << hex("00000000 FFFFFFFF");
    QTest::newRow("texts in order") << "a" << "bc" << hex("00000002 0061 00000004 0062 0063");
}

void TestStelvarDocument::notes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, expected);

    const Writer write = [&](StelvarDocument &document) { document.writeNotes(first, second); };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));
    QCOMPARE(bytes, expected);
}

// The channel count decides how many records there are, not the length of the lists. Surplus
// entries are ignored and missing ones are written as empty texts, not null ones; only an entry
// that is itself null gives FFFFFFFF. The last four bytes of a record are the channel's index from
// 0.
void TestStelvarDocument::channelRecords_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("null and empty kept apart")
        << QStringList { QString(), QString("") } << QStringList { QString(), QString("") } << 2
        << hex("00000002"
               "00000001 FFFFFFFF 0000 FFFFFFFF 0001 00000000 00000000"
               "00000001 00000000 0000 00000000 0001 00000000 00000001");
    QTest::newRow("only the first entries")
        << QStringList { "a", "b" } << QStringList { "mV", "pA" } << 1
        << hex("00000001"
               "00000001 00000002 0061 0000 00000002 0056 0001 00000000 00000000");
    QTest::newRow("names run out")
        << QStringList { "a" } << QStringList { "mV", "pA" } << 2
        << hex("00000002"
               "00000001 00000002 0061 0000 00000002 0056 0001 00000000 00000000"
               "00000001 00000000 0000 00000002 0041 0001 00000000 00000001");
    QTest::newRow("units run out")
        << QStringList { "a", "b" } << QStringList { "mV" } << 3
        << hex("00000003"
               "00000001 00000002 0061 0000 00000002 0056 0001 00000000 00000000"
               "00000001 00000002 0062 0000 00000000 0001 00000000 00000001"
               "00000001 00000000 0000 00000000 0001 00000000 00000002");
    QTest::newRow("no channels") << QStringList() << QStringList() << 0 << hex("00000000");
}

void TestStelvarDocument::channelRecords()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, units);
    QFETCH(int, channelCount);
    QFETCH(QByteArray, expected);

    const Writer write = [&](StelvarDocument &document) {
        document.setChannels(names, units);
        document.writeChannelRecords(channelCount);
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));
    QCOMPARE(bytes, expected);
}

// Records run sweep by sweep, and channel by channel within a sweep. Column indexes count on from
// 1 while channel indexes start again at 0: with 2 channels and 3 sweeps the fifth record has
// column 5 and channel 0. If either count is zero, only the record count is written.
void TestStelvarDocument::traceRecords_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("sweepCount");
    QTest::addColumn<QVector<int>>("columnIndexes");
    QTest::addColumn<QVector<int>>("channelIndexes");

    QTest::newRow("2 channels, 3 sweeps") << 2 << 3
        << QVector<int> { 1, 2, 3, 4, 5, 6 } << QVector<int> { 0, 1, 0, 1, 0, 1 };
    QTest::newRow("3 channels, 1 sweep") << 3 << 1
        << QVector<int> { 1, 2, 3 } << QVector<int> { 0, 1, 2 };
    QTest::newRow("2 channels, no sweep") << 2 << 0 << QVector<int>() << QVector<int>();
    QTest::newRow("no channel, 3 sweeps") << 0 << 3 << QVector<int>() << QVector<int>();
}

void TestStelvarDocument::traceRecords()
{
    QFETCH(int, channelCount);
    QFETCH(int, sweepCount);
    QFETCH(QVector<int>, columnIndexes);
    QFETCH(QVector<int>, channelIndexes);

    const Writer write = [&](StelvarDocument &document) {
        document.writeTraceRecords(channelCount, sweepCount);
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));

    const int recordCount = columnIndexes.size();
    // Checked before any field is read, because int32At does not look at bounds.
    QCOMPARE(bytes.size(), 4 + recordCount * Trace::size);
    QCOMPARE(int32At(bytes, 0), recordCount);
    for (int r = 0; r < recordCount; ++r) {
        QByteArray record = bytes.mid(4 + r * Trace::size, Trace::size);
        QCOMPARE(int32At(record, Trace::columnIndexOffset), columnIndexes.at(r));
        QCOMPARE(int32At(record, Trace::channelIndexOffset), channelIndexes.at(r));
        // Apart from those two fields every record is the same.
        record.replace(Trace::columnIndexOffset, 4, hex("00000001"));
        // After both fields are set back to the golden record's column 1 and channel 0, one
        // comparison covers the remaining bytes of the record.
        record.replace(Trace::channelIndexOffset, 4, hex("00000000"));
        QCOMPARE(record, GoldenDocument::traceRecord());
    }
}

// The count is written as given, even a negative one: -3 appears as FFFFFFFD. The type and the
// title still follow, and then no values.
void TestStelvarDocument::columnWithoutValues_data()
{
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no points") << 0 << hex("00000000 00000007 00000004 0056 006D");
    QTest::newRow("negative count") << -3 << hex("FFFFFFFD 00000007 00000004 0056 006D");
}

void TestStelvarDocument::columnWithoutValues()
{
    QFETCH(int, pointCount);
    QFETCH(QByteArray, expected);

    // No values to read: a null pointer must not be touched.
    const Writer write = [&](StelvarDocument &document) {
        document.writeDataColumn(pointCount, QStringLiteral("Vm"), nullptr);
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));
    QCOMPARE(bytes, expected);
}

void TestStelvarDocument::valuesAcrossBlocks_data()
{
    QTest::addColumn<int>("pointCount");

    // Around the writer's block of 262144 values.
    QTest::newRow("1") << 1;
    // One value below, at and above a full block. The last row is 2 * 262144 + 3, so two full
    // blocks are followed by a third with three values.
    QTest::newRow("262143") << 262143;
    QTest::newRow("262144") << 262144;
    QTest::newRow("262145") << 262145;
    QTest::newRow("524291") << 524291;
}

// Whatever the block boundaries, the bytes are those of streaming each double.
void TestStelvarDocument::valuesAcrossBlocks()
{
    QFETCH(int, pointCount);

    // Neighbouring values differ, so a block that is repeated, skipped or swapped changes the
    // bytes.
    QVector<double> values(pointCount);
    for (int i = 0; i < pointCount; ++i)
        values[i] = (i - pointCount / 2) * 1.0000001;
    // Values whose exact bits are easily lost in a conversion: the sign of zero, a NaN's payload,
    // the smallest denormal.
    const double specials[] = {
        -0.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        doubleFromBits(0x7FF8000000000123ULL),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::max(),
    };
    // Fills from the end backwards, so the special values lie near the last block boundary. With
    // 262145 points, -0.0 is alone in the second block and the other five close the first. With
    // one point only -0.0 is used.
    for (int i = 0; i < int(sizeof specials / sizeof specials[0]) && i < pointCount; ++i)
        values[pointCount - 1 - i] = specials[i];

    const Writer write = [&](StelvarDocument &document) {
        document.writeDataColumn(pointCount, QStringLiteral("x"), values.constData());
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));

    QByteArray expected;
    QDataStream reference(&expected, QIODevice::WriteOnly);
    reference.setVersion(QDataStream::Qt_5_12);
    // The same fields as a data column: count, type 7, title. They take 4 + 4 + (4 + 2) = 14
    // bytes, the constant in the size check below.
    reference << qint32(pointCount) << qint32(7) << QStringLiteral("x");
    for (double value : values)
        reference << value;

    QCOMPARE(bytes.size(), 14 + 8 * pointCount);
    QVERIFY(bytes == expected);
}

// Columns laid out first and filled in any order, with a sweep cut back
// out, give the bytes of whole columns written one after the other.
void TestStelvarDocument::columnsFilledBlockByBlock_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in place") << false;
    QTest::newRow("put together in memory") << true;
}

void TestStelvarDocument::columnsFilledBlockByBlock()
{
    QFETCH(bool, inMemory);
    const QVector<double> first{1.5, -2.0, 3.25, 0.0, -0.0};
    const QVector<double> second{7.0, 8.0, 9.0, 1e300, -1e-300};
    // writeValuesAt is given values already in the file's byte order, unlike writeDataColumn,
    // which takes plain doubles. They are kept as quint64 because a byte-swapped double handled as
    // a number could have its bits changed.
    auto bigEndian = [](const QVector<double> &values) {
        QVector<quint64> result;
        for (double value : values) {
            quint64 bits;
            std::memcpy(&bits, &value, sizeof bits);
            result.append(qToBigEndian(bits));
        }
        return result;
    };
    const QVector<quint64> a = bigEndian(first);
    const QVector<quint64> b = bigEndian(second);

    QByteArray blocks;
    QVERIFY(writeDocument([&](StelvarDocument &document) {
        // The room asked for covers the longest state, not just the final one: header 12, columns
        // x and y 54 each, and the later discarded z another 54 make 174 bytes, while the finished
        // document has 132.
        if (inMemory)
            document.expectSize(200);
        document.writeHeader(3);
        // The returned position is that of the column's first value, past its count, type and
        // title. Value i is therefore at x + 8 * i, and y + 16 below is the third value of y.
        const qint64 x = document.reserveDataColumn(5, "x");
        const qint64 y = document.reserveDataColumn(5, "y");
        const qint64 end = document.position();
        document.writeValuesAt(y + 16, b.constData() + 2, 3);
        document.writeValuesAt(x, a.constData(), 2);
        document.writeValuesAt(y, b.constData(), 2);
        document.writeValuesAt(x + 16, a.constData() + 2, 3);
        // The last block written ended with the values of x, 54 bytes before the end of y. Writing
        // has to go on behind both columns, or what follows would land on y.
        document.moveTo(end);
        // A sweep that failed after one of its blocks.
        const qint64 failed = document.position();
        const qint64 z = document.reserveDataColumn(5, "z");
        document.writeValuesAt(z, a.constData(), 2);
        // Takes out the title and count of z as well as its two values, because the position was
        // noted before the column was reserved. The notes must then follow y directly, as in the
        // plain document below.
        document.cutBackTo(failed);
        document.writeNotes("a", "b");
    }, &blocks));

    QByteArray columns;
    QVERIFY(writeDocument([&](StelvarDocument &document) {
        document.writeHeader(3);
        document.writeDataColumn(5, "x", first.constData());
        document.writeDataColumn(5, "y", second.constData());
        document.writeNotes("a", "b");
    }, &columns));
    QVERIFY(blocks == columns);
}

// Puts 1000 bytes under the document's name before each of two documents, one empty and one of 12
// bytes. Any old bytes left behind a shorter document would show in the size or in the comparison.
void TestStelvarDocument::openTruncates()
{
    QFile existing(documentPath());
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QVERIFY(existing.write(QByteArray(1000, 'x')) == 1000);
    existing.close();

    StelvarDocument document;
    QVERIFY(document.open(documentPath()));
    QVERIFY(document.close());
    QCOMPARE(QFileInfo(documentPath()).size(), 0);

    QVERIFY(existing.open(QIODevice::WriteOnly));
    QVERIFY(existing.write(QByteArray(1000, 'x')) == 1000);
    existing.close();

    const Writer write = [](StelvarDocument &document) { document.writeHeader(1); };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));
    QCOMPARE(bytes, hex("73746C76 00000006 00000001"));
}

// The parent folder does not exist. Opening has to fail and must not create the file or the folder
// on the way.
void TestStelvarDocument::openFailure()
{
    const QString fileName = dir.filePath(QStringLiteral("missing/document.stlv"));
    StelvarDocument document;
    QVERIFY(!document.open(fileName));
    QVERIFY(!QFile::exists(fileName));
}

// Counts that are unknown at the start are written as 0 and replaced later, at bytes 8 and 12 of
// the file. The notes are written after the updates to show that writing resumes at the end and
// not behind the patched fields.
void TestStelvarDocument::updateCounts()
{
    const Writer write = [](StelvarDocument &document) {
        const double values[] = { 1.0, 2.0 };
        document.writeHeader(0);
        document.writeTimeColumn(0, QStringLiteral("Time (s)"), 0.5, 0.5);
        document.writeDataColumn(2, QStringLiteral("a"), values);
        document.updateColumnCount(2);
        document.updateTimePointCount(2);
        document.writeNotes(QString(), QStringLiteral("n"));
    };
    QByteArray bytes;
    QVERIFY(writeDocument(write, &bytes));

    QCOMPARE(bytes, hex("73746C76 00000006 00000002"
                        "00000002 00000009"
                        "00000010 0054 0069 006D 0065 0020 0028 0073 0029"
                        "3FE0000000000000 3FE0000000000000"
                        "00000002 00000007 00000002 0061"
                        "3FF0000000000000 4000000000000000"
                        "FFFFFFFF 00000002 006E"));
}

// The limits are chosen against the sizes: a header has 12 bytes against 8, 600000 values need
// about 4.8 million bytes against 1048576, and 20 values in memory need 174 against 64. The rows
// with nothing written stay within the limit and must succeed.
void TestStelvarDocument::writeFailure_data()
{
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<bool>("header");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<bool>("allWritten");
    QTest::addColumn<bool>("inMemory");

    QTest::newRow("nothing written") << qint64(8) << false << 0 << true << false;
    QTest::newRow("header, lost at close") << qint64(8) << true << 0 << false << false;
    QTest::newRow("column of several blocks") << qint64(1 << 20) << false << 600000 << false << false;
    QTest::newRow("in memory, nothing written") << qint64(8) << false << 0 << true << true;
    QTest::newRow("in memory, lost at close") << qint64(64) << false << 20 << false << true;
}

// Writes past a file-size limit fail as on a full disk; the older document
// of that name survives and no temporary file is left.
void TestStelvarDocument::writeFailure()
{
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, header);
    QFETCH(int, pointCount);
    QFETCH(bool, allWritten);
    QFETCH(bool, inMemory);

    const QByteArray older("an older document");
    {
        // The block closes the file, so the older document is on disk before the new one is opened
        // and before the limit applies.
        QFile file(documentPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    const QVector<double> values(pointCount, 1.0);
    StelvarDocument document;
    // Opened before the limit is set, so that the failures come from writing or closing and not
    // from opening.
    QVERIFY(document.open(documentPath()));
    {
        const FileSizeLimit limit(sizeLimit);
        if (!limit.isSet())
            QSKIP("needs a file-size limit");
        if (inMemory)
            document.expectSize(256);
        if (header)
            document.writeHeader(1);
        if (pointCount > 0)
            document.writeDataColumn(pointCount, QStringLiteral("x"), values.constData());
        // close has to run while the limit still holds, because buffered or in-memory bytes reach
        // the file only there.
        QCOMPARE(document.close(), allWritten);
    }
    QFile file(documentPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A successful row wrote nothing, so an empty file has replaced the older one. After a failure
    // the name must still hold bytes.
    QCOMPARE(file.readAll().isEmpty(), allWritten);
    // Any other regular file in the folder fails this, including one left by an earlier test.
    // Tests declared before this one must therefore leave no file there under another name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({file.fileName().section('/', -1)}));
    if (!allWritten) {
        // The readAll above moved to the end of the file, so the content has to be read again from
        // the start.
        file.seek(0);
        QCOMPARE(file.readAll(), older);
    }
}

// Only a regular file may be replaced: a folder, a device or a link to one
// is refused before anything is written.
void TestStelvarDocument::refusesWhatIsNotARegularFile()
{
    const QString folder = dir.filePath(QStringLiteral("folder.stlv"));
    QVERIFY(QDir().mkdir(folder));
    QStringList paths = {folder};
    // Devices and links to them are files of Unix.
#ifdef Q_OS_UNIX
    const QString deviceLink = dir.filePath(QStringLiteral("device.stlv"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), deviceLink));
    paths << deviceLink << QStringLiteral("/dev/null");
#endif

    StelvarDocument document;
    // The same object goes through all the paths, so a refusal must not hinder the next open.
    // Closing after a refused open has to report failure too, or a caller that checks only close
    // would take the document as written.
    for (const QString &path : qAsConst(paths)) {
        QVERIFY2(!document.open(path), qPrintable(path));
        QVERIFY(!document.close());
    }
    QVERIFY(QFileInfo(folder).isDir());
#ifdef Q_OS_UNIX
    // The link itself must survive, not be replaced by a regular file of the same name.
    QVERIFY(QFileInfo(deviceLink).isSymLink());
#endif
}

// A failed document leaves nothing behind that spoils the next one.
void TestStelvarDocument::nextDocumentAfterFailure()
{
    // One object is used for both documents on purpose: a failure kept in its state would make the
    // second open, write or close fail.
    StelvarDocument document;
    QVERIFY(document.open(documentPath()));
    {
        const FileSizeLimit limit(8);
        if (!limit.isSet())
            QSKIP("needs a file-size limit");
        document.writeHeader(1);
        // More than the file buffers, so the stream itself sees the refusal.
        document.writeTraceRecords(2, 100);
        QVERIFY(!document.close());
    }
    // Outside the block of the limit, so the 12 bytes of the second header have room. They must be
    // the whole file, with nothing from the 200 trace records of the first attempt.
    QVERIFY(document.open(documentPath()));
    document.writeHeader(1);
    QVERIFY(document.close());
    QFile file(documentPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), hex("73746C76 00000006 00000001"));
}

// A sweep of 0 scans is one left out, and failedSweep is an index into the sweeps, with -1 for
// none. The rows vary what the size depends on: number and length of texts, channels, lines and
// sweeps.
void TestStelvarDocument::modelSizeIsDocumentSize_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVector<qint64>>("sweeps");
    QTest::addColumn<int>("failedSweep");

    const QStringList none;
    QTest::newRow("one channel") << QStringList{"Vm"} << QStringList{"mV"} << none << QVector<qint64>{3} << -1;
    QTest::newRow("no sweeps") << QStringList{"Vm"} << QStringList{"mV"} << none << QVector<qint64>{} << -1;
    QTest::newRow("sweeps left out") << QStringList{"a", "b"} << QStringList{"V", "pA"} << none
                                     << QVector<qint64>{4, 0, 7, 0} << -1;
    const char32_t beyondPlane = 0x1D4D0;  // two UTF-16 units
    // Nine characters but ten UTF-16 units, so 20 bytes in the file. A size worked out from
    // characters, or from one byte each, would come out too small.
    const QString name = QString("Strom ") + QChar(0x96FB) + QChar(0x6D41) + QString::fromUcs4(&beyondPlane, 1);
    QTest::newRow("lines, texts beyond Latin-1") << QStringList{name} << QStringList{QChar(0xB5) + QString("A")}
                                                  << QStringList{"P0.0", "P0.1"} << QVector<qint64>{5, 6} << -1;
    QTest::newRow("only lines") << none << none << QStringList{"L"} << QVector<qint64>{9} << -1;
    QTest::newRow("failed sweep") << QStringList{"a"} << QStringList{"mV"} << QStringList{"L"}
                                  << QVector<qint64>{4, 5, 6} << 1;
    // Past what is put together in memory: written in place.
    QTest::newRow("large, failed last") << QStringList{"a"} << QStringList{"mV"} << none
                                        << QVector<qint64>{200000, 300000} << 1;
}

// The size --info reports and the room is checked against is worked out
// apart from the writing: it must be the written document's, sweeps that
// fail while written leaving nothing.
void TestStelvarDocument::modelSizeIsDocumentSize()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, units);
    QFETCH(QStringList, lines);
    QFETCH(QVector<qint64>, sweeps);
    QFETCH(int, failedSweep);

    DocumentModel model;
    model.channelNames = names;
    model.channelUnits = units;
    // One scale and one set of coefficients per channel name, so the lists of the model keep the
    // same length, also when there are no channels.
    model.scales = QVector<double>(names.size(), 1.0);
    model.coefficients = QVector<QVector<double>>(names.size(), {0.0, 1.0});
    model.lineNames = lines;
    model.sampleRate = 20000;
    model.sweepScans = sweeps;
    model.source = QStringLiteral("WaveSurfer file");

    StelvarDocument document;
    QVERIFY(document.open(documentPath()));
    StelvarWriter writer(document);
    // The expected size is worked out while the model still contains the sweep that will fail, as
    // nobody can know of the failure at this point.
    writer.begin(model, writer.expectedBytes(model));
    QVector<qint64> kept;
    for (int s = 0; s < sweeps.size(); ++s) {
        if (sweeps.at(s) == 0)
            continue;
        // No values are written between begin and end, because only the size matters here. The
        // sweep's full length must come from laying it out, and endSweep(false) has to take all of
        // it away again.
        writer.beginSweep(s, sweeps.at(s));
        writer.endSweep(s != failedSweep);
        if (s != failedSweep)
            kept.append(sweeps.at(s));
    }
    // Receives the scan counts of the sweeps that were kept, in order. For the sweeps 4, 5, 6 with
    // the second failed these are 4 and 6.
    writer.finish(kept);
    QVERIFY(document.close());

    // From here on the model describes what was really written: a failed sweep counts like one
    // left out. Changing it before begin would keep the failure from being tested.
    if (failedSweep >= 0)
        model.sweepScans[failedSweep] = 0;
    QCOMPARE(QFileInfo(documentPath()).size(), StelvarWriter::documentBytes(model));
    QCOMPARE(document.closedSize(), StelvarWriter::documentBytes(model));
}

using Verdict = StelvarSizeCheck::Verdict;
// QTest::addColumn and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use as a column.
Q_DECLARE_METATYPE(Verdict)

namespace {
// The golden document with the int32 at offset replaced.
QByteArray goldenWith(int offset, qint32 value)
{
    QByteArray bytes = GoldenDocument::bytes();
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}
}

void TestStelvarDocument::sizeCheck_data()
{
    const QByteArray golden = GoldenDocument::bytes();
    // The time column ends at 56, where the data column's point count is.
    const int pointCountOffset = 56;
    const qint64 whole = golden.size();
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("whole") << golden << Verdict::Whole << whole;
    QTest::newRow("trailing bytes") << golden + QByteArray(4096, 'x') << Verdict::TrailingBytes << whole;
    QTest::newRow("truncated in the records") << golden.left(golden.size() - 1) << Verdict::Truncated << qint64(-1);
    // The values of the column start 26 bytes after its count, so 30 bytes keep the title and half
    // of the first value.
    QTest::newRow("truncated in the values") << golden.left(pointCountOffset + 30) << Verdict::Truncated << qint64(-1);
    QTest::newRow("empty") << QByteArray() << Verdict::Truncated << qint64(-1);
    // A third column would begin at byte 106, where the notes start with the FFFFFFFF of a null
    // text, which read as a point count is -1.
    QTest::newRow("a column more than there are") << goldenWith(columnCountOffset, 3) << Verdict::Malformed
                                                  << qint64(-1);
    QTest::newRow("a point count past the end") << goldenWith(pointCountOffset, 1000000) << Verdict::Truncated
                                                << qint64(-1);
    // With 2 points instead of 3 the column would end 8 bytes early, so the third value would be
    // taken for the start of the notes.
    QTest::newRow("a point count short by one") << goldenWith(pointCountOffset, 2) << Verdict::Malformed << qint64(-1);
    QTest::newRow("not a document") << QByteArray(4096, '\0') << Verdict::Malformed << qint64(-1);
}

// Judged by its own fixed fields alone, through reads of a few bytes, none
// of them past the end; a header that lies gives no size.
void TestStelvarDocument::sizeCheck()
{
    QFETCH(QByteArray, document);
    QFETCH(Verdict, verdict);
    QFETCH(qint64, expected);
    int reads = 0;
    // Stands in for a file: a range outside the document is refused without touching memory. The
    // call is counted before that test, so refused reads count as well.
    const auto read = [&document, &reads](qint64 offset, char *into, int length) {
        ++reads;
        if (offset < 0 || offset + length > document.size())
            return false;
        std::memcpy(into, document.constData() + offset, size_t(length));
        return true;
    };
    const StelvarSizeCheck::Result result = StelvarSizeCheck::check(document.size(), read);
    QCOMPARE(result.verdict, verdict);
    QCOMPARE(result.expectedBytes, expected);
    // Holds only if each read asks for four bytes and the checker counts them all. The limit of 72
    // below therefore allows 18 reads, however many values the document has.
    QCOMPARE(result.bytesRead, qint64(reads) * 4);
    QVERIFY2(result.bytesRead <= 72, qPrintable(QString::number(result.bytesRead)));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included at
// the end because the class with Q_OBJECT is defined in this source file and must be known first.
QTEST_GUILESS_MAIN(TestStelvarDocument)
#include "tst_stelvarDocument.moc"
