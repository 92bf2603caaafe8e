/*
 * Tests how a reader of HDF5 recordings returns numbers, samples and strings, and how it refuses
 * what it must not read. The set-up slot writes small HDF5 files into a temporary folder, and most
 * later tests open one of them with a fresh reader. Reads go from file to current group to data
 * set, and a refused step shows up as a failure text and a higher failure count while the call
 * itself returns an empty or zero value. The table-driven tests turn results into text so that
 * they can be compared as strings. The last two tests work on open descriptors instead of paths
 * and skip themselves where workers do not fork.
 */
#include "wavesurfer/Hdf5FileReader.h"
#include "platform/DescriptorFileDriver.h"
#include "wavesurfer/WaveSurferRecording.h"
#include "platform/ForkedChild.h"
#include "platform/WorkerFiles.h"
#include "Hdf5Fixture.h"

#include <QtTest>

namespace {
// A prefix: the tests append the path or data set name as it was handed to the reader. The two
// "Error: ..." texts further down that end in a dash work the same way.
const QString notHdf5 = QStringLiteral("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ");
// Compared whole, with no name appended, so the trailing space and line break are part of what the
// tests expect.
const QString notInt = QStringLiteral("Error: Sweep data is not 'int' type \n");
const QString otherFile = QStringLiteral("Error: link to another file is not followed - ");
const QString outside = QStringLiteral("Error: dataSet is stored outside the file - ");
// In a table row: stands for any failure text that comes from the library.
const QString library = QStringLiteral("<library>");

// The reader's last failure as the log gives it.
QString failureText(const Hdf5FileReader &reader)
{
    // The wording is made by the recording class from what the reader keeps, so a changed text
    // there breaks these tests even if the reader itself is unchanged. Without a failure the
    // result is an empty string, which the tests use as their sign of success.
    return WaveSurferRecording::failureText(reader.lastFailure());
}

// Every kind of result as one text, so that one table covers all reads.
QString shown(double value)
{
    // 17 significant digits tell any two different doubles apart: a stored 0.1 shows as
    // 0.10000000000000001, while 2.5 stays "2.5" because the 'g' format drops trailing zeros.
    return QString::number(value, 'g', 17);
}

// An empty vector gives an empty text, the same as a refused read. Only the failure text and count
// tell the two apart, which is why the table test checks them as well.
template<typename T>
QString shown(const QVector<T> &values)
{
    QStringList parts;
    for (T value : values)
        parts << shown(double(value));
    return parts.join(QLatin1Char(','));
}

// The brackets keep the number of rows visible when the rows are empty: a 2x0 matrix gives "[][]",
// a 0x3 matrix gives an empty text.
template<typename T>
QString shown(const QVector<QVector<T>> &rows)
{
    QString text;
    for (const QVector<T> &row : rows)
        text += QLatin1Char('[') + shown(row) + QLatin1Char(']');
    return text;
}

// The brackets show padding and empty entries that a plain join would hide: two space-padded units
// give "[V   ][mV  ]", and two unwritten strings give "[][]".
QString shown(const QStringList &entries)
{
    QString text;
    for (const QString &entry : entries)
        text += QLatin1Char('[') + entry + QLatin1Char(']');
    return text;
}

// A small sweep's samples through the block read, a row at a time; no rows
// on failure.
QVector<QVector<qint16>> readSamples(Hdf5FileReader &reader)
{
    // A wrong stored type is refused here, before a sample is asked for, and the reader then holds
    // exactly one new failure. Tests that count failures rely on this early return.
    if (!reader.checkInt16Samples())
        return {};
    // The size is tested before at(0) and at(1), which must not be called on the empty list that a
    // scalar or a missing data set gives.
    const QVector<qint64> dimensions = reader.currentDimensions();
    if (dimensions.size() != 2)
        return {};
    // The dimensions are 64-bit and are narrowed to int here, so this helper suits only small data
    // sets. "sweeps/huge", with 2^31 columns, must not be passed to it.
    QVector<QVector<qint16>> rows(int(dimensions.at(0)));
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].resize(int(dimensions.at(1)));
        // The arguments are first row, number of rows, first column, number of columns and target
        // buffer. An empty row asks for nothing, so a 2x0 sweep comes back as two empty rows
        // without a failure.
        if (!rows[i].isEmpty() && !reader.readInt16Block(i, 1, 0, rows[i].size(), rows[i].data()))
            return {};
    }
    return rows;
}

// A data set of the given stored type, widened or narrowed to size bytes.
void unwrittenOfSize(Hdf5Fixture &file, const char *path, const std::vector<hsize_t> &dims,
                     hid_t base, size_t size)
{
    // The library's predefined types cannot be changed, so the size is set on a copy, which has to
    // be closed again once the data set is made. For H5T_C_S1 the size is the length of each
    // string in bytes; for an integer it is the width of the number.
    const hid_t type = H5Tcopy(base);
    H5Tset_size(type, size);
    file.unwritten(path, dims, type);
    H5Tclose(type);
}
}

// Lets the enum be a column type for addColumn and QFETCH. It has to stand outside the unnamed
// namespace and before the first use of the type in a table.
Q_DECLARE_METATYPE(Hdf5FileReader::Storage)

class TestHdf5FileReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the others. A slot ending in _data fills the table for
    // the slot of the same name without the ending, which then runs once per row.
    void initTestCase();
    void readShapesAndTypes_data();
    void readShapesAndTypes();
    void objectNamesComeInNameOrder();
    void refusesWhatIsNoHdf5File_data();
    void refusesWhatIsNoHdf5File();
    void goodFileAfterFailedOne();
    void existsWithoutFailing();
    void neverOpensGroupsInOtherFiles();
    void opensGroupsByStoredNames();
    void closingTwiceIsHarmless();
    void failedStepsKeepWhatWasCurrent();
    void failureCountTellsNewFailures();
    void readsRealRecording();
    void readsLargeSweepsInBlocks_data();
    void readsLargeSweepsInBlocks();
    void tellsStorageAndDimensions_data();
    void tellsStorageAndDimensions();
    void readsThroughADescriptorNeverPastItsEnd();
    void readingAccessNeverChangesTheFile();

private:
    QString path(const QString &name) const { return dir.filePath(name); }

    // Removed with all its contents when the test object goes, so the files made by the tests need
    // no clean-up of their own.
    QTemporaryDir dir;
    // The three paths are set in initTestCase and shared by the tests below, which only read these
    // files. Tests that change or rewrite a file make one of their own.
    QString shapes;
    QString sweeps;
    QString names;
};

// Builds the files that the other tests share. A QVERIFY that fails in here stops the whole run,
// since Qt Test does not go on to the tests after a failed initTestCase.
void TestHdf5FileReader::initTestCase()
{
    QVERIFY(dir.isValid());
    // Its data must never show up in a read of the files that link to it. The
    // links are made here, before this process refuses such links as a
    // worker does.
    const QString other = path("other.h5");
    Hdf5Fixture linked(other);
    // The values are easy to recognise: a read that followed a link would give 42 or 43 where the
    // table expects 0.
    linked.doubles("value", {}, {42});
    linked.doubles("grp/value", {}, {43});
    linked.int16s("grp/analogScans", {1, 2}, {7, 8});
    linked.close();

    shapes = path("shapes.h5");
    Hdf5Fixture file(shapes);
    file.externalLink("extDouble", other, "/value");
    file.externalLink("extGroup", other, "/grp");
    // A soft link points inside its own file, but this one's path runs through extGroup and so
    // leaves it. The table expects a failure of the library for it, not the text that a direct
    // link to another file gets.
    file.softLink("viaExt", "/extGroup/value");
    file.externalLink("extSweep", other, "/grp");
    file.externalLink("sweeps/extScans", other, "/grp/analogScans");
    // Neither absent.raw nor absent.h5 is ever made. The refusals expected for these data sets
    // therefore have to come from how they are stored, not from anything found in the other file.
    file.externalStorage("rawOutside", {4}, path("absent.raw"));
    file.virtualDataSet("virtual", {4}, path("absent.h5"), "/value");
    file.externalStorage("sweeps/rawOutside", {2, 2}, path("absent.raw"));
    file.virtualDataSet("sweeps/virtual", {2, 2}, path("absent.h5"), "/scans");

    // The arguments are name, dimensions, values and, where given, the stored type. Empty
    // dimensions make a scalar, which is not the same as {1}, a vector of one value.
    file.doubles("scalar", {}, {2.5});
    file.doubles("oneByOne", {1, 1}, {30000});
    // 0.375 is exact in 32 bits, so it widens to the same double. A value such as 0.1 would come
    // back with other digits than were written.
    file.doubles("float32", {}, {0.375}, H5T_IEEE_F32LE);
    file.doubles("bigEndian", {1}, {0.1}, H5T_IEEE_F64BE);
    file.int32s("int32", {}, {7});
    file.doubles("pair", {2}, {1, 2});
    file.doubles("empty", {0}, {});
    file.group("grp");

    file.doubles("vec4", {4}, {1, 2, 3, 4});
    file.doubles("vec4x1", {4, 1}, {1, 2, 3, 4});
    file.doubles("vec4x1x1", {4, 1, 1}, {1, 2, 3, 4});
    file.doubles("vec4x2", {4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    file.doubles("vec4x1x2", {4, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    file.doubles("vec0x3", {0, 3}, {});
    file.doubles("vecFloatBE", {2}, {0.5, -1.25}, H5T_IEEE_F32BE);
    // One entry more than an int can count. Written out it would take 2^31 x 8 bytes, or 16 GiB;
    // as nothing is written, the file only describes the size.
    file.unwritten("hugeVector", {hsize_t(1) << 31}, H5T_IEEE_F64LE);
    file.unwritten("longVector", {Hdf5FileReader::MaxEntries + 1}, H5T_IEEE_F64LE);
    // The two widths lie on either side of what the reader takes: the 16-byte integer is read, and
    // gives 0 because nothing was written, while the 32-byte one is refused as too large.
    unwrittenOfSize(file, "int128", {1}, H5T_STD_I64LE, 16);
    unwrittenOfSize(file, "int256", {1}, H5T_STD_I64LE, 32);

    file.doubles("m2x3", {2, 3}, {1, 2, 3, 4, 5, 6});
    file.doubles("m2x2BE", {2, 2}, {1, 2, 3, 4}, H5T_IEEE_F64BE);
    file.doubles("m2x0", {2, 0}, {});
    file.doubles("m0x3", {0, 3}, {});
    file.unwritten("m2x2Unwritten", {2, 2}, H5T_IEEE_F64LE);
    // Each of these breaks a limit in its own way: too many columns with few rows, one column
    // above 64, one row above the limit with few columns, and both dimensions at once. The product
    // 2^40 x 2^40 = 2^80 wraps to 0 in 64 bits, so a limit tested on the plain product would let
    // the last one through.
    file.unwritten("mTooWide", {3, hsize_t(1) << 31}, H5T_IEEE_F64LE);
    file.unwritten("m1x64", {1, 64}, H5T_IEEE_F64LE);
    file.unwritten("m2x65", {2, 65}, H5T_IEEE_F64LE);
    file.unwritten("mTooMany", {Hdf5FileReader::MaxEntries + 1, 4}, H5T_IEEE_F64LE);
    file.unwritten("mHugeBoth", {hsize_t(1) << 40, hsize_t(1) << 40}, H5T_IEEE_F64LE);

    // The samples include both ends of the signed range. A missed byte swap in the big-endian twin
    // below would show in the 2, which would read as 512, but not in the -1, whose two bytes are
    // equal.
    file.int16s("sweeps/le", {2, 3}, {-1, 2, -32768, 32767, 0, 5});
    file.int16s("sweeps/be", {2, 3}, {-1, 2, -32768, 32767, 0, 5}, H5T_STD_I16BE);
    // Taken as signed samples, 65535 would turn into -1 and 32768 into -32768, which is why the
    // unsigned type has to be refused rather than converted.
    file.uint16s("sweeps/unsigned", {1, 3}, {65535, 32768, 1});
    file.int16s("sweeps/noScans", {2, 0}, {});
    file.int16s("sweeps/noChannels", {0, 2}, {});
    file.int16s("sweeps/oneDim", {3}, {-1, 0, 1});
    file.int16s("sweeps/scalar", {}, {3});
    file.doubles("sweeps/doubles", {2, 2}, {1, 2, 3, 4});
    file.int32s("sweeps/int32", {2, 2}, {1, 2, 3, 4});
    file.fixedStrings("sweeps/strings", {2, 2}, {"a", "b", "c", "d"}, 2);
    file.unwritten("sweeps/huge", {3, hsize_t(1) << 31}, H5T_STD_I16LE);
    file.unwritten("sweeps/partly", {2, 4}, H5T_STD_I16LE);
    // Start and size of the block: row 0, columns 1 and 2. The rest is never written and reads as
    // zeros, so the expected sweep is [0,-7,7,0][0,0,0,0].
    file.int16Block("sweeps/partly", {0, 1}, {1, 2}, {-7, 7});
    // Chunks of 1x1 split the four samples into four chunks, all of them written, so the storage
    // counts as complete. The last argument turns compression off.
    file.chunkedInt16s("sweeps/chunked", {2, 2}, {1, 2, 3, 4}, {1, 1}, false);

    // The number after the values is the stored width in bytes. "0.97" below fills its four bytes
    // and leaves no room for a terminating zero, so its end can only come from the width. The
    // micro sign takes two bytes, which makes that text three bytes but two characters.
    file.fixedStrings("text", {1}, {"0.99"}, 8);
    file.fixedStrings("spaced", {1}, {"1.0"}, 5, H5T_STR_SPACEPAD);
    file.fixedStrings("full", {1}, {"0.97"}, 4);
    file.fixedStrings("utf8", {1}, {"\xc2\xb5V"}, 4);
    file.fixedStrings("list", {3}, {"AI0", "AI1", "AI2"}, 8);
    file.fixedStrings("units", {2}, {"V", "mV"}, 4, H5T_STR_SPACEPAD);
    file.fixedStrings("text2d", {2, 1}, {"a", "b"}, 2);
    file.fixedStrings("noText", {0}, {}, 4);
    file.variableStrings("vtext", {}, {"hello"});
    file.variableStrings("vlist", {2}, {"first", "second"});
    file.variableStrings("noVText", {0}, {});
    {
        const hsize_t chunk[1] = {4};
        const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
        // HDF5 applies filters to chunked data sets only, so the n-bit filter needs this chunk
        // size; one chunk of four holds the whole vector. The list must stay open until the data
        // set has been made with it.
        H5Pset_chunk(creation, 1, chunk);
        H5Pset_nbit(creation);
        file.int16sWith("nbitVector", {4}, {1, 2, 3, 4}, creation);
        H5Pclose(creation);
    }
    unwrittenOfSize(file, "unwrittenText", {2}, H5T_C_S1, 4);
    unwrittenOfSize(file, "hugeText", {hsize_t(1) << 31}, H5T_C_S1, 4);
    unwrittenOfSize(file, "manyTexts", {Hdf5FileReader::MaxEntries + 1}, H5T_C_S1, 1);
    // 2^20 strings of 4096 bytes are 4 GiB together. A read of only the first string is refused
    // for this as well, as the "string too many bytes" row expects.
    unwrittenOfSize(file, "wideText", {hsize_t(1) << 20}, H5T_C_S1, 4096);
    // This width is the longest still accepted, and the next line goes one byte beyond it. The
    // pair fixes the limit as inclusive.
    unwrittenOfSize(file, "longestText", {1}, H5T_C_S1, Hdf5FileReader::MaxStringBytes);
    unwrittenOfSize(file, "tooLongText", {1}, H5T_C_S1, Hdf5FileReader::MaxStringBytes + 1);
    unwrittenOfSize(file, "hugeElement", {1}, H5T_C_S1, size_t(1) << 31);
    // Each string is short enough, all of them together are not.
    unwrittenOfSize(file, "textsTooLong", {Hdf5FileReader::MaxStringDataBytes / 1024 + 1},
                    H5T_C_S1, 1024);
    file.close();

    sweeps = path("sweeps.h5");
    Hdf5Fixture ordered(sweeps);
    // Made out of name order on purpose for the listing test: sweep_0002 comes first and
    // sweep_0001 last, so a listing in order of creation would not match.
    ordered.group("sweep_0002");
    ordered.group("header");
    ordered.group("sweep_0001");
    ordered.doubles("header/flat", {}, {1});
    ordered.doubles("header/Acquisition/SampleRate", {}, {20000});
    ordered.close();

    QFile text(path("notes.h5"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("plain text, no HDF5 signature\n");
    text.close();
    // Real HDF5 files, which the recording refuses by their names alone.
    QVERIFY(QFile::copy(sweeps, path("upper.H5")));
    QVERIFY(QFile::copy(sweeps, path("recording")));

    names = path("names.h5");
    Hdf5Fixture unnamed(names);
    unnamed.int16s("sweep_0001/analogScans", {1, 2}, {1, 2});
    // The bytes ff and fe occur in no valid UTF-8 text, so this name cannot survive a trip through
    // QString. Its samples differ from those of sweep_0001 so that a test can tell which group was
    // opened.
    unnamed.int16s("sweep_\xff\xfe/analogScans", {1, 2}, {5, 6});
    unnamed.close();

    QVERIFY(QDir(dir.path()).mkdir("folder.h5"));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Links the system follows are Unix's: on Windows QFile::link makes shortcuts.
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link("/dev/null", path("device.h5")));
    QVERIFY(QFile::link(sweeps, path("link.h5")));
#endif
    // The content stays that of a good recording, so the missing right to read is the only reason
    // to refuse it.
    QVERIFY(QFile::copy(sweeps, path("locked.h5")));
    // Windows can only make a file read-only: its row is skipped there.
    QFile::setPermissions(path("locked.h5"), QFile::Permissions());
    // Where there is no such tool, the pipe's row is skipped.
    QProcess::execute("mkfifo", {path("pipe.h5")});
    Hdf5FileReader::refuseLinksToOtherFiles();
}

// One row is one read: which kind of read, which data set, the result as text and the expected
// failure. A refused read still has a result, "0" for a double, "[]" for a string and an empty
// text for the others, so both columns matter.
void TestHdf5FileReader::readShapesAndTypes_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    const QString notFound = QStringLiteral("Error: dataSet not found - ");
    const QString notNumeric = QStringLiteral("Error: dataSet is not numeric - ");
    const QString multi = QStringLiteral("Error: dataSet contains multidimensional array - ");
    const QString notMatrix = QStringLiteral("Error: dataSet is not two dimensional - ");
    const QString tooLarge = QStringLiteral("Error: dataSet is too large - ");
    const QString notString = QStringLiteral("Error: dataSet is not a string - ");
    const QString notOneDim = QStringLiteral("Error: strings should be one dimensional");

    QTest::newRow("double scalar") << "double" << "scalar" << "2.5" << "";
    QTest::newRow("double 1x1") << "double" << "oneByOne" << "30000" << "";
    QTest::newRow("double float32") << "double" << "float32" << "0.375" << "";
    QTest::newRow("double big-endian") << "double" << "bigEndian" << "0.10000000000000001" << "";
    QTest::newRow("double int32") << "double" << "int32" << "7" << "";
    // No entry at all gives 0 without a failure, whereas two entries give 0 with one. A caller
    // cannot tell these apart by the value.
    QTest::newRow("double empty") << "double" << "empty" << "0" << "";
    QTest::newRow("double several") << "double" << "pair" << "0"
                                    << "Error: dataSet holds more than one value - pair";
    QTest::newRow("double missing") << "double" << "missing" << "0" << notFound + "missing";
    QTest::newRow("double missing group") << "double" << "nothing/scalar" << "0"
                                          << notFound + "nothing/scalar";
    QTest::newRow("double of string") << "double" << "text" << "0" << notNumeric + "text";
    QTest::newRow("double of group") << "double" << "grp" << "0" << library;
    QTest::newRow("double linked to other file") << "double" << "extDouble" << "0"
                                                 << otherFile + "extDouble";
    QTest::newRow("double through link to other file") << "double" << "extGroup/value" << "0"
                                                       << otherFile + "extGroup/value";
    QTest::newRow("double soft link through other file") << "double" << "viaExt" << "0"
                                                         << library;
    QTest::newRow("double stored in a raw file") << "double" << "rawOutside" << "0"
                                                 << outside + "rawOutside";
    QTest::newRow("double virtual") << "double" << "virtual" << "0" << outside + "virtual";

    // Dimensions of 1 after the first are ignored, so 4, 4x1 and 4x1x1 give the same vector. A
    // scalar counts as a vector of one value.
    QTest::newRow("vector 4") << "vector" << "vec4" << "1,2,3,4" << "";
    QTest::newRow("vector 4x1") << "vector" << "vec4x1" << "1,2,3,4" << "";
    QTest::newRow("vector 4x1x1") << "vector" << "vec4x1x1" << "1,2,3,4" << "";
    QTest::newRow("vector through a filter never written")
        << "vector" << "nbitVector" << ""
        << "Error: dataSet uses the nbit filter, which WaveSurfer never writes - nbitVector";
    QTest::newRow("vector scalar") << "vector" << "scalar" << "2.5" << "";
    QTest::newRow("vector empty") << "vector" << "empty" << "" << "";
    QTest::newRow("vector 4x2") << "vector" << "vec4x2" << "" << multi + "vec4x2";
    QTest::newRow("vector 4x1x2") << "vector" << "vec4x1x2" << "" << multi + "vec4x1x2";
    // Refused although it holds no values: the shape decides, not the number of entries.
    QTest::newRow("vector 0x3") << "vector" << "vec0x3" << "" << multi + "vec0x3";
    QTest::newRow("vector float32 big-endian") << "vector" << "vecFloatBE" << "0.5,-1.25" << "";
    QTest::newRow("vector int16 in a subgroup") << "vector" << "sweeps/oneDim" << "-1,0,1" << "";
    QTest::newRow("vector too long") << "vector" << "hugeVector" << "" << tooLarge + "hugeVector";
    QTest::newRow("vector one value too many") << "vector" << "longVector" << ""
                                               << tooLarge + "longVector";
    QTest::newRow("vector of 16-byte integers") << "vector" << "int128" << "0" << "";
    QTest::newRow("vector of 32-byte integers") << "vector" << "int256" << ""
                                                << tooLarge + "int256";
    QTest::newRow("vector of strings") << "vector" << "list" << "" << notNumeric + "list";

    QTest::newRow("matrix 2x3") << "matrix" << "m2x3" << "[1,2,3][4,5,6]" << "";
    QTest::newRow("matrix big-endian") << "matrix" << "m2x2BE" << "[1,2][3,4]" << "";
    QTest::newRow("matrix 2x0") << "matrix" << "m2x0" << "[][]" << "";
    QTest::newRow("matrix 0x3") << "matrix" << "m0x3" << "" << "";
    QTest::newRow("matrix unwritten") << "matrix" << "m2x2Unwritten" << "[0,0][0,0]" << "";
    QTest::newRow("matrix 1-D") << "matrix" << "vec4" << "" << notMatrix + "vec4";
    QTest::newRow("matrix scalar") << "matrix" << "scalar" << "" << notMatrix + "scalar";
    QTest::newRow("matrix 3-D") << "matrix" << "vec4x1x1" << "" << notMatrix + "vec4x1x1";
    const QString coefficients =
            QStringLiteral("Error: more than 64 scaling coefficients per channel - ");
    // The 64 zeros are built as 63 times "0," and a final "0" before the bracket. 64 columns are
    // the most that are accepted, and the 65 of the next row are refused.
    QTest::newRow("matrix 64 columns") << "matrix" << "m1x64"
                                       << "[" + QString("0,").repeated(63) + "0]" << "";
    QTest::newRow("matrix 65 columns") << "matrix" << "m2x65" << "" << coefficients + "m2x65";
    QTest::newRow("matrix too wide") << "matrix" << "mTooWide" << "" << coefficients + "mTooWide";
    QTest::newRow("matrix one row too many") << "matrix" << "mTooMany" << ""
                                             << tooLarge + "mTooMany";
    // Both dimensions are over their limits here, and the expected text is the one for size. With
    // "matrix too wide", where only the columns are over, this fixes the order of the tests: rows
    // first, then columns.
    QTest::newRow("matrix too large both ways") << "matrix" << "mHugeBoth" << ""
                                                << tooLarge + "mHugeBoth";
    // This data set has one dimension, yet the text is not the one about two dimensions: the size
    // of the element is judged before the shape.
    QTest::newRow("matrix of 32-byte integers") << "matrix" << "int256" << ""
                                                << tooLarge + "int256";

    QTest::newRow("int16 little-endian") << "int16" << "sweeps/le"
                                         << "[-1,2,-32768][32767,0,5]" << "";
    QTest::newRow("int16 big-endian") << "int16" << "sweeps/be"
                                      << "[-1,2,-32768][32767,0,5]" << "";
    QTest::newRow("int16 unsigned") << "int16" << "sweeps/unsigned" << ""
                                    << "Error: Sweep data is unsigned 16-bit integers, not WaveSurfer's signed samples";
    QTest::newRow("int16 2x0") << "int16" << "sweeps/noScans" << "[][]" << "";
    QTest::newRow("int16 0x2") << "int16" << "sweeps/noChannels" << "" << "";
    QTest::newRow("int16 of doubles") << "int16" << "sweeps/doubles" << "" << notInt;
    QTest::newRow("int16 of strings") << "int16" << "sweeps/strings" << "" << notInt;
    QTest::newRow("int16 of int32") << "int16" << "sweeps/int32" << ""
                                    << "Error: Sweep data is not 16-bit integer type";
    QTest::newRow("int16 1-D") << "int16" << "sweeps/oneDim" << ""
                               << "Error: Sweep data is not two dimensional";
    QTest::newRow("int16 scalar") << "int16" << "sweeps/scalar" << ""
                                  << "Error: Sweep data is not two dimensional";
    QTest::newRow("int16 partly written") << "int16" << "sweeps/partly"
                                          << "[0,-7,7,0][0,0,0,0]" << "";
    QTest::newRow("int16 linked to other file") << "int16" << "sweeps/extScans" << ""
                                                << otherFile + "sweeps/extScans";
    QTest::newRow("int16 group linked to other file") << "int16" << "extSweep/analogScans" << ""
                                                      << otherFile + "extSweep/analogScans";
    QTest::newRow("int16 stored in a raw file") << "int16" << "sweeps/rawOutside" << ""
                                                << outside + "sweeps/rawOutside";
    QTest::newRow("int16 virtual") << "int16" << "sweeps/virtual" << ""
                                   << outside + "sweeps/virtual";

    QTest::newRow("string zero-padded") << "string" << "text" << "[0.99]" << "";
    // Only zero padding is cut off. Padding blanks belong to the result, so "1.0" stored in five
    // bytes comes back with two blanks, and callers have to trim it themselves.
    QTest::newRow("string space-padded") << "string" << "spaced" << "[1.0  ]" << "";
    QTest::newRow("string full width") << "string" << "full" << "[0.97]" << "";
    QTest::newRow("string UTF-8") << "string" << "utf8" << QString::fromUtf8("[\xc2\xb5V]") << "";
    QTest::newRow("string first of several") << "string" << "list" << "[AI0]" << "";
    QTest::newRow("string variable-length") << "string" << "vtext" << "[hello]" << "";
    QTest::newRow("string variable-length list") << "string" << "vlist" << "[first]" << "";
    QTest::newRow("string empty") << "string" << "noText" << "[]" << "";
    QTest::newRow("string unwritten") << "string" << "unwrittenText" << "[]" << "";
    // A single string is wanted, but the limits apply to the whole data set, so a huge list is
    // refused here too.
    QTest::newRow("string too many") << "string" << "hugeText" << "[]" << tooLarge + "hugeText";
    QTest::newRow("string too many bytes") << "string" << "wideText" << "[]"
                                           << tooLarge + "wideText";
    QTest::newRow("string longest") << "string" << "longestText" << "[]" << "";
    QTest::newRow("string one byte too long") << "string" << "tooLongText" << "[]"
                                              << tooLarge + "tooLongText";
    QTest::newRow("string of 2 GiB") << "string" << "hugeElement" << "[]"
                                     << tooLarge + "hugeElement";
    QTest::newRow("string of doubles") << "string" << "scalar" << "[]" << notString + "scalar";
    QTest::newRow("string missing") << "string" << "missing" << "[]" << notFound + "missing";

    QTest::newRow("strings zero-padded") << "strings" << "list" << "[AI0][AI1][AI2]" << "";
    QTest::newRow("strings space-padded") << "strings" << "units" << "[V   ][mV  ]" << "";
    QTest::newRow("strings variable-length") << "strings" << "vlist" << "[first][second]" << "";
    QTest::newRow("strings empty") << "strings" << "noText" << "" << "";
    QTest::newRow("strings empty variable-length") << "strings" << "noVText" << "" << "";
    QTest::newRow("strings unwritten") << "strings" << "unwrittenText" << "[][]" << "";
    QTest::newRow("strings 2-D") << "strings" << "text2d" << "" << notOneDim;
    // A scalar string is fine for the single read above but not for the list read, which wants
    // exactly one dimension. This text carries no data set name.
    QTest::newRow("strings scalar") << "strings" << "vtext" << "" << notOneDim;
    QTest::newRow("strings too many") << "strings" << "hugeText" << "" << tooLarge + "hugeText";
    QTest::newRow("strings one too many") << "strings" << "manyTexts" << ""
                                          << tooLarge + "manyTexts";
    QTest::newRow("strings too many bytes in all") << "strings" << "textsTooLong" << ""
                                                   << tooLarge + "textsTooLong";
    QTest::newRow("strings one too long") << "strings" << "tooLongText" << ""
                                          << tooLarge + "tooLongText";
    QTest::newRow("strings of doubles") << "strings" << "vec4" << "" << notString + "vec4";
    QTest::newRow("strings missing") << "strings" << "missing" << "" << notFound + "missing";
}

// Opens the shared file at its root, does the one read that the row names, and then checks result,
// failure text and failure count together.
void TestHdf5FileReader::readShapesAndTypes()
{
    QFETCH(QString, read);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QFETCH(QString, error);

    Hdf5FileReader reader;
    reader.openFile(shapes);
    reader.openGroup("/");
    // Checked before the read so that a failure of the set-up steps is not taken for the one the
    // row expects.
    QCOMPARE(failureText(reader), QString());

    QString actual;
    if (read == "double") {
        actual = shown(reader.readDouble(name));
    } else if (read == "vector") {
        actual = shown(reader.readDoubleVector(name));
    } else if (read == "matrix") {
        actual = shown(reader.readDoubleMatrix(name));
    } else if (read == "int16") {
        // Splits the name at its first slash into group and data set: "sweeps/le" becomes "sweeps"
        // and "le".
        reader.openDataSet(name.section('/', 0, 0), name.section('/', 1));
        // After a refused open there is no data set to read. Going on would add a second failure
        // and replace the text that the row expects.
        if (!reader.hasError())
            actual = shown(readSamples(reader));
    } else if (read == "string") {
        actual = QLatin1Char('[') + reader.readString(name) + QLatin1Char(']');
    } else {
        // Any kind not named above ends up here, so a misspelt kind in the table would be read as
        // a list of strings.
        actual = shown(reader.readStringList(name));
    }

    QCOMPARE(actual, result);
    // The library words its own failures, so only the common start of the text is compared.
    if (error == library)
        QVERIFY2(failureText(reader).startsWith("Error: "), qPrintable(failureText(reader)));
    else
        QCOMPARE(failureText(reader), error);
    // A refused read has to count as exactly one failure, even if several steps inside it went
    // wrong.
    QCOMPARE(reader.failureCount(), error.isEmpty() ? 0 : 1);
}

void TestHdf5FileReader::objectNamesComeInNameOrder()
{
    Hdf5FileReader reader;
    reader.openFile(sweeps);
    reader.openGroup("/");
    QCOMPARE(reader.objectCount(), 3);
    QCOMPARE(reader.objectName(0), QString("header"));
    QCOMPARE(reader.objectName(1), QString("sweep_0001"));
    QCOMPARE(reader.objectName(2), QString("sweep_0002"));
    QVERIFY(!reader.hasError());

    // Valid indexes run from 0 to 2. The index equal to the count gives an empty name and is
    // recorded as a failure.
    QCOMPARE(reader.objectName(3), QString());
    QVERIFY(reader.hasError());

    // Opening another group replaces the current one but does not reset the count, which is still
    // 1 at the end. Slashes around the name do no harm.
    reader.openGroup("/header/");
    QCOMPARE(reader.objectCount(), 2);
    QCOMPARE(reader.objectName(0), QString("Acquisition"));
    QCOMPARE(reader.failureCount(), 1);
}

void TestHdf5FileReader::refusesWhatIsNoHdf5File_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // The expected text is this prefix followed by the path. Pipes, folders and devices are named
    // for what they are, before the suffix counts: the folder without a suffix gets this text too.
    const QString notRegular = QStringLiteral("Error: not a regular file: ");
    QTest::newRow("text file named .h5") << path("notes.h5") << notHdf5;
    QTest::newRow("upper-case suffix") << path("upper.H5") << notHdf5;
    QTest::newRow("no suffix") << path("recording") << notHdf5;
    QTest::newRow("missing file") << path("absent.h5") << notHdf5;
    QTest::newRow("pipe") << path("pipe.h5") << notRegular;
    QTest::newRow("folder") << path("folder.h5") << notRegular;
    QTest::newRow("folder without the suffix") << path("folder") << notRegular;
    QTest::newRow("device") << QString("/dev/null") << notRegular;
    QTest::newRow("link to a device") << path("device.h5") << notRegular;
    QTest::newRow("unreadable file") << path("locked.h5")
                                     << QString("Error: the file cannot be read: ");
}

void TestHdf5FileReader::refusesWhatIsNoHdf5File()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    // The missing file is in the table on purpose and expects the HDF5 text, so it must not be
    // skipped. For the other texts a path that does not exist means that the set-up could not make
    // it.
    if (text != notHdf5 && !QFileInfo::exists(name))
        QSKIP("this system could not make the path");
    if (name == path("locked.h5") && QFileInfo(name).isReadable())
        QSKIP("running with rights that read every file, or on a system that cannot take them away");
    // With both ends of the pipe held, a reader that opened it anyway would
    // fail at once instead of waiting for a writer.
    QFile pipe(path("pipe.h5"));
    if (name == pipe.fileName())
        QVERIFY(pipe.open(QIODevice::ReadWrite));

    // The recording refuses a name, but only after the reader's tests of
    // the file itself.
    Hdf5FileReader reader;
    // The recording works on the reader it is given, so its refusal shows up in this reader's
    // failure text and count.
    WaveSurferRecording recording(reader);
    reader.openFile(shapes);
    recording.openFile(name);
    QCOMPARE(failureText(reader), text + name);
    QCOMPARE(reader.failureCount(), 1);

    // The file that was open stays open.
    reader.openGroup("/sweeps");
    QCOMPARE(reader.failureCount(), 1);
    QVERIFY(reader.objectCount() > 0);
}

void TestHdf5FileReader::goodFileAfterFailedOne()
{
    Hdf5FileReader reader;
    reader.openFile(path("notes.h5"));
    QVERIFY(reader.hasError());
    // A name is the recording's concern, not the reader's.
    reader.openFile(path("upper.H5"));
    QVERIFY(!reader.hasError());

    reader.openFile(sweeps);
    QVERIFY(!reader.hasError());
    QCOMPARE(failureText(reader), QString());
    QCOMPARE(reader.failureCount(), 0);
    reader.openGroup("/header");
    // The path is relative to the current group and may pass through subgroups.
    QCOMPARE(reader.readDouble("Acquisition/SampleRate"), 20000.0);
    QVERIFY(!reader.hasError());

#ifdef Q_OS_UNIX
    // A link to a regular file opens like the file itself; what counts is where it leads, since a
    // link to a device is refused in the test above.
    reader.openFile(path("link.h5"));
    reader.openGroup("/header");
    QCOMPARE(reader.readDouble("flat"), 1.0);
    QVERIFY(!reader.hasError());
#endif
}

// A failure is provoked first, so that the checks at the end can show two things: asking whether a
// name exists neither adds a failure nor clears the earlier one.
void TestHdf5FileReader::existsWithoutFailing()
{
    Hdf5FileReader reader;
    reader.openFile(sweeps);
    reader.openGroup("/header/");
    reader.readDouble("missing");
    const QString earlier = failureText(reader);
    QVERIFY(!earlier.isEmpty());

    QVERIFY(reader.exists("Acquisition/SampleRate"));
    QVERIFY(reader.exists("Acquisition"));
    QVERIFY(reader.exists("/header/flat"));
    // The library's own link test fails, rather than answering no, when an earlier part of the
    // path is missing. The reader has to answer no for such paths without recording a failure,
    // also where "flat" is a data set and can hold nothing.
    QVERIFY(!reader.exists("Nothing/SampleRate"));
    QVERIFY(!reader.exists("Acquisition/Nothing/SampleRate"));
    QVERIFY(!reader.exists("flat/inside"));
    QVERIFY(!reader.exists(""));

    // A group without an Acquisition subgroup.
    reader.openGroup("/header/Acquisition");
    QVERIFY(!reader.exists("Acquisition/SampleRate"));
    reader.closeGroup();
    // The name was there in the group just closed. Without a current group the answer is no, again
    // without a failure.
    QVERIFY(!reader.exists("SampleRate"));

    QCOMPARE(failureText(reader), earlier);
    QCOMPARE(reader.failureCount(), 1);
}

void TestHdf5FileReader::neverOpensGroupsInOtherFiles()
{
    Hdf5FileReader reader;
    reader.openFile(shapes);
    reader.openGroup("/sweeps");
    reader.openGroup("/extGroup/");
    // The text repeats the path as it was passed, slashes included.
    QCOMPARE(failureText(reader), otherFile + "/extGroup/");
    QCOMPARE(reader.failureCount(), 1);

    // The group that was current stays current; a link to another file is
    // listed like any other name and counts as existing, so that its read
    // tells what it is.
    QVERIFY(reader.exists("le"));
    QVERIFY(reader.exists("extScans"));
    QCOMPARE(reader.readDouble("extScans"), 0.0);
    QCOMPARE(failureText(reader), otherFile + "extScans");
}

void TestHdf5FileReader::opensGroupsByStoredNames()
{
    Hdf5FileReader reader;
    reader.openFile(names);
    reader.openGroup("/");
    QCOMPARE(reader.objectCount(), 2);
    const QList<QByteArray> storedNames = reader.storedObjectNames();
    QCOMPARE(storedNames.size(), 2);
    QCOMPARE(storedNames.at(0), QByteArray("sweep_0001"));
    const QByteArray stored = storedNames.at(1);
    QCOMPARE(stored, QByteArray("sweep_\xff\xfe"));
    // Each of the two undecodable bytes becomes U+FFFD, which is ef bf bd in UTF-8. The original
    // bytes cannot be recovered from this name.
    QCOMPARE(reader.objectName(1), QString::fromUtf8("sweep_\xef\xbf\xbd\xef\xbf\xbd"));
    QCOMPARE(reader.failureCount(), 0);

    // The decoded name is for log lines: the group is not found by it.
    reader.openDataSet(reader.objectName(1), "analogScans");
    QCOMPARE(reader.failureCount(), 1);
    // The byte array carries the name exactly as stored, so this group can be opened. The count
    // staying at 1 shows success, since the earlier failure text is still kept.
    reader.openDataSet(stored, "analogScans");
    QCOMPARE(reader.failureCount(), 1);
    QCOMPARE(readSamples(reader), (QVector<QVector<qint16>>{{5, 6}}));

    QCOMPARE(reader.objectName(2), QString());
    QCOMPARE(reader.failureCount(), 2);
}

// First closes with nothing open at all, then closes each level twice from the data set outwards.
// None of this may count as a failure.
void TestHdf5FileReader::closingTwiceIsHarmless()
{
    Hdf5FileReader reader;
    reader.closeFile();
    reader.closeGroup();
    reader.closeDataSet();
    QVERIFY(!reader.hasError());

    reader.openFile(shapes);
    reader.openGroup("/");
    reader.openDataSet("sweeps", "le");
    QVERIFY(!reader.hasError());
    reader.closeDataSet();
    reader.closeDataSet();
    reader.closeGroup();
    reader.closeGroup();
    reader.closeFile();
    reader.closeFile();
    QVERIFY(!reader.hasError());
    QCOMPARE(reader.failureCount(), 0);

    // Nothing is open any more: reads fail with a text and no crash.
    QVERIFY(readSamples(reader).isEmpty());
    QVERIFY(reader.hasError());
    QCOMPARE(reader.objectCount(), 0);
    // One failure each from the sample read, which stops at its type check, and from the object
    // count, which gives 0.
    QCOMPARE(reader.failureCount(), 2);
}

void TestHdf5FileReader::failedStepsKeepWhatWasCurrent()
{
    Hdf5FileReader reader;
    reader.openFile(shapes);
    reader.openGroup("/");

    // A refused read leaves its data set current for the caller to close.
    reader.openDataSet("sweeps", "doubles");
    QVERIFY(readSamples(reader).isEmpty());
    QCOMPARE(failureText(reader), notInt);
    // The second refusal has the same text as the first, so the rising count is what shows that
    // the read was tried again on a data set that is still current.
    QVERIFY(readSamples(reader).isEmpty());
    QCOMPARE(failureText(reader), notInt);
    QCOMPARE(reader.failureCount(), 2);

    // Opened without closing "doubles" first: a successful open replaces the current data set.
    reader.openDataSet("sweeps", "le");
    const QVector<QVector<qint16>> rows = readSamples(reader);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(readSamples(reader), rows);

    reader.openDataSet("sweeps", "missing");
    QCOMPARE(reader.failureCount(), 3);
    reader.openDataSet("nothing", "le");
    QCOMPARE(reader.failureCount(), 4);
    // Neither the missing data set nor the missing group has displaced "le", so its samples can
    // still be read.
    QCOMPARE(readSamples(reader), rows);

    const int rootObjects = reader.objectCount();
    reader.openGroup("/nothing");
    QCOMPARE(reader.failureCount(), 5);
    // An equal count shows that the root is still the current group, and the unchanged failure
    // count shows that listing it did not fail.
    QCOMPARE(reader.objectCount(), rootObjects);
    QCOMPARE(reader.failureCount(), 5);
}

void TestHdf5FileReader::failureCountTellsNewFailures()
{
    Hdf5FileReader reader;
    reader.openFile(shapes);
    reader.openGroup("/");
    reader.readDouble("missing");
    QCOMPARE(reader.failureCount(), 1);
    const QString first = failureText(reader);

    // A read that succeeds leaves the old failure text in place. To learn whether one particular
    // read failed, a caller has to compare the count before and after it; hasError alone would
    // still answer yes.
    QCOMPARE(reader.readDouble("scalar"), 2.5);
    QCOMPARE(failureText(reader), first);
    QCOMPARE(reader.failureCount(), 1);

    reader.readStringList("scalar");
    QCOMPARE(reader.failureCount(), 2);
    QCOMPARE(failureText(reader), QString("Error: dataSet is not a string - scalar"));

    // Opening a file starts afresh, with the count at 0 and no failure, even if it is the same
    // file.
    reader.openFile(shapes);
    QCOMPARE(reader.failureCount(), 0);
    QVERIFY(!reader.hasError());
}

void TestHdf5FileReader::readsRealRecording()
{
    Hdf5FileReader reader;
    // The folder is a macro that expands to a string literal when the test is built, so the
    // recording has to be there at run time.
    reader.openFile(QStringLiteral(STELVAR_TEST_DATA_DIR)
                    + "/multiple_sweeps_multiple_channels_0001-0009.h5");
    reader.openGroup("/header/");
    QCOMPARE(reader.readString("VersionString"), QString("0.97"));
    QCOMPARE(reader.readDouble("AcquisitionSampleRate"), 1000.0);
    QCOMPARE(reader.readStringList("AIChannelNames"), QStringList({"AI0", "AI1"}));
    QCOMPARE(reader.readDoubleVector("AIChannelScales").size(), 2);
    const QVector<QVector<double>> coefficients = reader.readDoubleMatrix("AIScalingCoefficients");
    QCOMPARE(coefficients.size(), 2);
    QCOMPARE(coefficients.at(1).size(), 4);

    reader.openGroup("/");
    QCOMPARE(reader.objectCount(), 10);
    // "header" sorts before the sweeps, which puts the first sweep at index 1 and not 0.
    QCOMPARE(reader.objectName(1), QString("sweep_0001"));
    reader.openDataSet("sweep_0001", "analogScans");
    const QVector<QVector<qint16>> scans = readSamples(reader);
    reader.closeDataSet();
    QCOMPARE(scans.size(), 2);
    QCOMPARE(scans.at(0).size(), 1000);
    QCOMPARE(scans.at(0).mid(0, 4), QVector<qint16>({22, 26, 22, 23}));
    // The last four of 1000 samples, in the second row. Checking the start of one row and the end
    // of the other would reveal rows that are swapped, shifted or cut short.
    QCOMPARE(scans.at(1).mid(996), QVector<qint16>({25, 25, 26, 25}));
    QCOMPARE(failureText(reader), QString());
}

// Zero chunk rows stand for contiguous storage. The sizes avoid even fits: 400001 columns in
// chunks of 100000 leave one column for a fifth chunk, and 5 rows in chunks of 2 leave the last
// chunk half used.
void TestHdf5FileReader::readsLargeSweepsInBlocks_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("chunkRows");
    QTest::addColumn<int>("chunkColumns");
    QTest::addColumn<bool>("deflate");

    // Long rows across chunks, compressed or not, read a row at a time.
    QTest::newRow("contiguous, last block partial") << 3 << 400001 << 0 << 0 << false;
    QTest::newRow("one long row") << 1 << 2500000 << 0 << 0 << false;
    QTest::newRow("row chunks, deflated") << 3 << 400001 << 1 << 100000 << true;
    QTest::newRow("odd chunks across blocks") << 5 << 300007 << 2 << 1001 << false;
    QTest::newRow("chunks wider than a block") << 2 << 1500000 << 2 << 1200000 << true;
}

void TestHdf5FileReader::readsLargeSweepsInBlocks()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, chunkRows);
    QFETCH(int, chunkColumns);
    QFETCH(bool, deflate);

    // The narrowing to 16 bits wraps, which spreads the samples over the whole signed range:
    // column 1058 of row 0 gives 32798, stored as -32738. Neighbouring rows and columns differ, so
    // a shifted block is noticed.
    const auto sample = [](int row, int column) { return qint16(row * 7919 + column * 31); };
    std::vector<qint16> values;
    values.reserve(size_t(rows) * size_t(columns));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            values.push_back(sample(i, j));
    const QString file = path("large.h5");
    {
        // The inner block ends the fixture before the reader opens the file. Each row of the table
        // uses the same path again.
        Hdf5Fixture fixture(file);
        const std::vector<hsize_t> dims{hsize_t(rows), hsize_t(columns)};
        if (chunkRows == 0)
            fixture.int16s("/sweep/analogScans", dims, values);
        else
            fixture.chunkedInt16s("/sweep/analogScans", dims, values,
                                  {hsize_t(chunkRows), hsize_t(chunkColumns)}, deflate);
    }

    Hdf5FileReader reader;
    reader.openFile(file);
    reader.openGroup("/");
    reader.openDataSet("sweep", "analogScans");
    const QVector<QVector<qint16>> read = readSamples(reader);
    QCOMPARE(failureText(reader), QString());
    QCOMPARE(read.size(), rows);
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(read.at(i).size(), columns);
        // A plain comparison per sample, with Qt Test called only for a difference. Up to
        // 3,000,000 samples are compared in a row of the table, and the message names the first
        // wrong place.
        for (int j = 0; j < columns; ++j) {
            if (read.at(i).at(j) != sample(i, j))
                QFAIL(qPrintable(QString("row %1, column %2 differs").arg(i).arg(j)));
        }
    }
}

void TestHdf5FileReader::tellsStorageAndDimensions_data()
{
    using Storage = Hdf5FileReader::Storage;
    QTest::addColumn<QString>("name");
    QTest::addColumn<Storage>("storage");
    QTest::addColumn<QVector<qint64>>("dimensions");

    // 2^31 columns do not fit an int, so the dimensions have to be 64-bit. The scalar row at the
    // end has an empty list of dimensions and still counts as completely stored.
    QTest::newRow("never written") << "huge" << Storage::None
                                   << QVector<qint64>{3, qint64(1) << 31};
    QTest::newRow("partly written") << "partly" << Storage::Partial << QVector<qint64>{2, 4};
    QTest::newRow("written in chunks") << "chunked" << Storage::Complete << QVector<qint64>{2, 2};
    QTest::newRow("written contiguous") << "le" << Storage::Complete << QVector<qint64>{2, 3};
    QTest::newRow("scalar") << "scalar" << Storage::Complete << QVector<qint64>();
}

void TestHdf5FileReader::tellsStorageAndDimensions()
{
    QFETCH(QString, name);
    QFETCH(Hdf5FileReader::Storage, storage);
    QFETCH(QVector<qint64>, dimensions);

    Hdf5FileReader reader;
    reader.openFile(shapes);
    reader.openGroup("/");
    reader.openDataSet("sweeps", name);
    QCOMPARE(reader.currentStorage(), storage);
    QCOMPARE(reader.currentDimensions(), dimensions);
    QCOMPARE(reader.failureCount(), 0);

    // Without a current data set, each read fails with a text.
    reader.closeDataSet();
    // None is also the answer for a data set that was never written. Only the failure count tells
    // that case from a failed question.
    QCOMPARE(reader.currentStorage(), Hdf5FileReader::Storage::None);
    QCOMPARE(reader.failureCount(), 1);
    QVERIFY(reader.currentDimensions().isEmpty());
    QCOMPARE(reader.failureCount(), 2);
}

// A confined worker reads through a descriptor another process opened. A
// recording cut short under it (a descriptor that reads short) fails the
// read, where a driver that fills the missing bytes with zeros would give
// samples the file never held.
void TestHdf5FileReader::readsThroughADescriptorNeverPastItsEnd()
{
    if (!ForkedChild::available())
        QSKIP("only workers that fork a child per file read through descriptors");
    const int rows = 100000;
    std::vector<qint16> values;
    // The samples run from 1 to 30011 and are never 0, so zeros filled in by a driver could not
    // pass for real ones.
    for (int i = 0; i < rows * 2; ++i)
        values.push_back(qint16(i % 30011 + 1));
    const QString file = path("throughDescriptor.h5");
    {
        Hdf5Fixture fixture(file);
        fixture.int16s("/sweep/analogScans", {hsize_t(rows), 2}, values);
    }
    WorkerFiles files;
    files.openInput(file);
    QVERIFY(files.input >= 0);
    Hdf5FileReader reader;
    // The reader gets the descriptor and any problem met while opening it, besides the path.
    reader.openFile(file, files.input, files.inputProblem);
    reader.openGroup("/");
    reader.openDataSet("sweep", "analogScans");
    std::vector<qint16> read(size_t(rows) * 2);
    QVERIFY2(reader.readInt16Block(0, rows, 0, 2, read.data()), qPrintable(failureText(reader)));
    QVERIFY(read == values);

    // Cuts off 200,000 bytes while the reader has the file open: as many as rows 50,000 to 99,999
    // take, with 2 samples of 2 bytes each. Those are the rows asked for next.
    QVERIFY(QFile::resize(file, QFileInfo(file).size() - qint64(rows) * 2));
    std::fill(read.begin(), read.end(), qint16(0x5a5a));
    QVERIFY(!reader.readInt16Block(rows / 2, rows / 2, 0, 2, read.data()));
    QVERIFY(reader.hasError());
    // The reader lets go of the file first, because the descriptor it reads through belongs to the
    // worker files closed after it.
    reader.closeFile();
    files.close();
}

// The driver writes too, for files a confined child creates; an access made
// for reading must still refuse every way of changing the file, even on a
// descriptor that the system would let write.
void TestHdf5FileReader::readingAccessNeverChangesTheFile()
{
    if (!ForkedChild::available())
        QSKIP("only workers that fork a child per file read through descriptors");
    const QString name = path("readingAccess.h5");
    {
        Hdf5Fixture fixture(name);
        fixture.int16s("/sweep/analogScans", {4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    // Opened for writing as well, so the system itself would allow changes through this
    // descriptor. A refusal further down can then only come from the access.
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray before = file.readAll();
    const hid_t access = DescriptorFileDriver::accessList(file.handle());
    QVERIFY(access >= 0);

    // The access works: the file opens for reading through it.
    const hid_t reading = H5Fopen(DescriptorFileDriver::writableFileName(), H5F_ACC_RDONLY, access);
    QVERIFY(reading >= 0);
    QVERIFY(H5Fclose(reading) >= 0);

    // Library handles are negative only on failure. Starting from 0, the checks below pass only if
    // both calls really ran and were refused.
    hid_t writing = 0;
    hid_t created = 0;
    // Keeps the library from printing its error stack for two failures that are expected. The
    // second attempt would empty the file if it were let through.
    H5E_BEGIN_TRY
    {
        writing = H5Fopen(DescriptorFileDriver::writableFileName(), H5F_ACC_RDWR, access);
        created = H5Fcreate(DescriptorFileDriver::writableFileName(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    }
    H5E_END_TRY
    H5Pclose(access);
    QVERIFY(writing < 0);
    QVERIFY(created < 0);

    // The first readAll left the position at the end, so without going back the second would
    // return nothing.
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(file.size(), qint64(before.size()));
}

// Makes a main function with a core application only, so the test runs without a display. The moc
// file is included because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestHdf5FileReader)
#include "tst_hdf5FileReader.moc"
