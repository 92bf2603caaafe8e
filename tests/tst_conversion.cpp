/*
 * Runs whole conversions, from a recording on disk through the window class and the convert
 * program to the finished document, and compares the results with expected values. Input is either
 * written on the spot by the fixtures or copied from the sample recordings. A test hands its paths
 * to the converter subclass, which waits until the list is done and gathers each file's ending,
 * and then checks the log, the counter or the document. Documents are read back by the parser
 * here, and for the sample recordings the sample values are worked out again straight from HDF5.
 * The tests share one settings store, emptied before each of them, and get a fresh work folder
 * each time.
 */
#include "GoldenDocument.h"
#include "Hdf5Fixture.h"
#include "NativePath.h"
#include "SampleRecording.h"
#include "ui/FileConverter.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// What a document holds, read back with a parser of its own so that the
// writer is not checked against itself.
struct Column
{
    qint32 pointCount = 0;
    // A column with layout 9 is stored as its first value and increment alone, so values stays
    // empty; with another layout values is filled, and first and increment stay 0.
    qint32 layout = 0;
    QString title;
    QVector<double> values;
    double first = 0;
    double increment = 0;
};

struct Document
{
    qint32 columnCount = 0;
    QVector<Column> columns;
    QString firstNote;
    QString secondNote;
    QVector<QPair<qint32, qint32>> traces; // column index, channel index
    QStringList channelNames;
    QStringList channelUnits;
    // Stays false when parse gives up early, so a test must check it before it trusts the other
    // fields.
    bool complete = false;
};

// Reads the fields strictly in file order, since nothing but the counts and layouts read so far
// tells where the next one starts. A file that cannot be opened or has the wrong header gives a
// Document with complete false instead of a test failure here.
Document parse(const QString &path)
{
    Document document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return document;
    QDataStream in(&file);
    // Fixes how strings and numbers are decoded, so that the test reads the same bytes alike when
    // built with a newer Qt.
    in.setVersion(QDataStream::Qt_5_12);
    qint32 magic = 0, version = 0;
    in >> magic >> version >> document.columnCount;
    if (magic != 0x73746c76 || version != 6 || document.columnCount < 1)
        return document;
    for (int c = 0; c < document.columnCount; ++c) {
        Column column;
        in >> column.pointCount >> column.layout >> column.title;
        if (column.layout == 9) {
            in >> column.first >> column.increment;
        } else {
            // A negative count from a damaged file gives an empty column instead of a negative
            // size.
            column.values.resize(qMax(0, column.pointCount));
            for (double &value : column.values)
                in >> value;
        }
        document.columns.append(column);
    }
    in >> document.firstNote >> document.secondNote;
    qint32 traceCount = 0;
    in >> traceCount;
    for (int t = 0; t < traceCount; ++t) {
        // A trace takes 164 bytes, of which only the first six 32-bit numbers are looked at: the
        // column index is in bytes 8 to 11, the channel index in bytes 20 to 23. Reading the whole
        // record from the file also moves the stream past the other 140 bytes, because both share
        // the file's position. A record cut short goes unnoticed by the stream here, but its next
        // read, of the channel count, then fails.
        const QByteArray record = file.read(164);
        QDataStream fields(record);
        qint32 a, b, columnIndex, d, e, channel;
        fields >> a >> b >> columnIndex >> d >> e >> channel;
        document.traces.append({columnIndex, channel});
    }
    qint32 channelCount = 0;
    in >> channelCount;
    for (int i = 0; i < channelCount; ++i) {
        // The fields between the name and the unit, and after the unit, are read only to reach the
        // next channel; they are not checked.
        qint32 one, index;
        qint16 zero, unity;
        QString name, unit, empty;
        in >> one >> name >> zero >> unit >> unity >> empty >> index;
        document.channelNames.append(name);
        document.channelUnits.append(unit);
    }
    // Both halves are needed: the status catches a document that is too short, the end of file one
    // with bytes left over.
    document.complete = in.status() == QDataStream::Ok && file.atEnd();
    return document;
}

}

// Opens the converter's protected parts to the tests and notes, file by file, how each conversion
// ended and what the settings held at that moment.
class ExposedConverter : public FileConverter
{
public:
    ExposedConverter() : FileConverter(STELVAR_CONVERT_PROGRAM)
    {
        connect(this, &FileConverter::fileFinished, [this](const QString &, FileOutcome::Ending outcome) {
            outcomes.append(outcome);
            // Read from the settings, not from the member, while the signal is being delivered: a
            // counter stored only after the signal would show here as the old value.
            storedAfterEachFile.append(QSettings().value("numberOfFilesConverted", 0).toInt());
        });
    }

    using FileConverter::processFiles;
    // The window's own count in memory, which may differ from the stored one while another window
    // converts.
    int counter() const { return filesConverted; }
    // The files' own lines: the summary that ends each list is the window
    // tests' concern.
    QStringList log() const
    {
        QStringList lines = toPlainText().split('\n');
        // The expression has to match a whole line, hence the ".*" at its end. Without a summary
        // the index is -1 and the whole log is returned.
        const int summary = lines.indexOf(QRegularExpression("^Summary: .*"));
        return summary < 0 ? lines : lines.mid(0, summary);
    }

    // Queues the files and waits until the list is done; true when any
    // document was written, whole or without sweeps it lost.
    bool convertAll(const QStringList &paths)
    {
        // Cleared before the files are queued, so that the answer concerns this list alone.
        // storedAfterEachFile is not cleared and goes on growing over several calls.
        outcomes.clear();
        processFiles(paths);
        // A timeout gives false, just as a list without any document does.
        return waitUntilIdle()
                && (outcomes.contains(FileOutcome::Ending::Converted)
                    || outcomes.contains(FileOutcome::Ending::LostSweeps));
    }
    // Runs the event loop while it waits, for up to two minutes; a blocking wait would keep the
    // converter's signals from arriving.
    bool waitUntilIdle() { return QTest::qWaitFor([this] { return !isConverting(); }, 120000); }

    QVector<FileOutcome::Ending> outcomes;
    // The stored counter as it stood right after each file.
    QVector<int> storedAfterEachFile;
};

class TestConversion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void smallRecordingByteForByte();
    void realRecordings_data();
    void realRecordings();
    void outcomes_data();
    void outcomes();
    void failedSweepInTheMiddle();
    void sweepsOfDifferentLengths();
    void noReadableSweepIsNoSuccess();
    void fileWithoutSweepsHasOnlyTheTimeColumn();
    void outputLinkedToADeviceIsRefused();
    void outputLandsBesideTheInput_data();
    void outputLandsBesideTheInput();
    void counterIsStoredAfterEverySuccess();

private:
    // Copies a sample into the work folder, under its own name when the second argument is empty,
    // so that the document lands there and not among the test data.
    QString copyOfSample(const QString &name, const QString &as = QString());

    // Lives as long as the test object, because the settings path set once in initTestCase points
    // into it.
    QTemporaryDir settingsDir;
    // Replaced by init before each test function and each data row.
    QScopedPointer<QTemporaryDir> workDir;
};

void TestConversion::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // A file of our own on every system: the native store of Windows is the
    // registry, which setPath cannot move.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Has to come before the first QSettings object, as the path does not affect objects that
    // already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // As the program does at start: the settings store is keyed by the identity.
    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setApplicationName("StelvarFileConverter");
}

void TestConversion::init()
{
    // Dropping the old QTemporaryDir also deletes its folder, so no document of an earlier row can
    // be taken for one of this row.
    workDir.reset(new QTemporaryDir);
    QVERIFY(workDir->isValid());
    // Puts the stored counter back to nothing, which is why the tests can expect exact counts such
    // as 0 or 1.
    QSettings().clear();
}

QString TestConversion::copyOfSample(const QString &name, const QString &as)
{
    const QString target = workDir->filePath(as.isEmpty() ? name : as);
    QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + name, target);
    // The copy takes over the permissions of the sample, which may be read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

void TestConversion::smallRecordingByteForByte()
{
    const QString input = workDir->filePath("small.h5");
    // The channel's scale 2 and coefficient 0.2 turn these into the golden 1.0, -2.5 and 0.1.
    SampleRecording recording = SampleRecording::oneChannel({{10, -25, 1}});
    // The constant term comes first, then the slope: the raw value -25 gives (0.0 + 0.2 * -25) / 2
    // = -2.5.
    recording.coefficients = {{0.0, 0.2}};
    recording.write(input);

    ExposedConverter converter;
    QVERIFY(converter.convertAll({input}));

    QFile output(workDir->filePath("small.stlv"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray expected = GoldenDocument::bytes();
    // Checks the golden bytes themselves, so that a mistake in them is not blamed on the writer.
    QCOMPARE(expected.size(), 346);
    // Compared as hex, so that a failure prints readable bytes.
    QCOMPARE(output.readAll().toHex(), expected.toHex());
}

void TestConversion::realRecordings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("written");

    // The size in the line follows from the samples: 2 channels * 9 sweeps * 1000 points * 8 bytes
    // are 144,000 bytes, and the rest of the 147.6 kB is headers, titles and traces.
    QTest::newRow("flat, 2 channels, 9 sweeps")
        << "multiple_sweeps_multiple_channels_0001-0009.h5" << QStringList({"AI0 (V)", "AI1 (V)"}) << 9 << 1000
        << "2 channels (AI0 V, AI1 V), 9 sweeps of 1.000 s at 1 kHz, 147.6 kB";
    // The titles skip AI1 and AI4, so a channel's place among the active ones differs from its
    // analog number; this row catches a mix-up of the two.
    QTest::newRow("grouped, 5 of 7 channels active")
        << "acquired_without_scaling_coeffs_0001.h5"
        << QStringList({"AI0 (V)", "AI2 (V)", "AI3 (V)", "AI5 (V)", "AI6 (V)"}) << 1 << 2000
        << "5 channels (AI0 V, AI2 V, AI3 V, AI5 V, AI6 V), 1 sweep of 0.1 s at 20 kHz, 81.2 kB";
    QTest::newRow("grouped, 30 kHz")
        << "30_kHz_sampling_rate_0p913_0001.h5" << QStringList({"AI0 (V)"}) << 1 << 30003
        << "1 channel (AI0 V), 1 sweep of 1.000 s at 30.003 kHz, 240.3 kB";
}

// Checks a sample recording in three steps: the log, the structure of the document, and single
// values against the raw samples. The last step uses plain HDF5 calls, so that an error in the
// program's own reader cannot hide itself.
void TestConversion::realRecordings()
{
    QFETCH(QString, name);
    QFETCH(QStringList, titles);
    QFETCH(int, sweeps);
    QFETCH(int, points);
    QFETCH(QString, written);

    const QString input = copyOfSample(name);
    const QString output = input.left(input.size() - 3) + ".stlv";
    ExposedConverter converter;
    QVERIFY(converter.convertAll({input}));
    QStringList lines({"Reading file: " + name, "Wrote " + output + ": " + written,
                       "Successfully converted file to new Stelvar file", "------"});
    // Of the three samples only the one whose name starts with "multiple" has scaling
    // coefficients; for the others the warning comes right after the "Reading file" line.
    if (!name.startsWith("multiple"))
        lines.insert(1, "Warning: no scaling coefficients in the file: values are raw counts divided by the "
                        "channel scale, not calibrated units");
    QCOMPARE(converter.log(), shown(lines));

    const Document document = parse(input.left(input.size() - 3) + ".stlv");
    QVERIFY(document.complete);
    const int channels = titles.size();
    // One time column for the whole document, then a column per channel and sweep: 1 + 2 * 9 = 19
    // in the first row.
    QCOMPARE(document.columnCount, 1 + channels * sweeps);
    QCOMPARE(document.columns.at(0).pointCount, points);
    QCOMPARE(document.columns.at(0).title, QString("Time (s)"));
    QCOMPARE(document.traces.size(), channels * sweeps);
    // Trace columns count from 0 with the time column as 0, so for 2 channels and 9 sweeps the
    // last trace is column 18, channel 1.
    QCOMPARE(document.traces.last(), qMakePair(channels * sweeps, channels - 1));
    QCOMPARE(document.channelNames.size(), channels);
    QCOMPARE(document.secondNote, QString("WaveSurfer file"));
    // QDataStream keeps a null string apart from an empty one, so this is stricter than isEmpty.
    QVERIFY(document.firstNote.isNull());

    // Independent check of the values: raw samples and header straight from the library.
    const hid_t file = H5Fopen(input.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    // The two header layouts keep the same facts under different names; finding the flat name
    // decides all the paths below.
    const bool flat = H5Lexists(file, "/header/AcquisitionSampleRate", H5P_DEFAULT) > 0;
    double rate = 0;
    const hid_t rateSet = H5Dopen2(file, flat ? "/header/AcquisitionSampleRate"
                                              : "/header/Acquisition/SampleRate", H5P_DEFAULT);
    H5Dread(rateSet, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &rate);
    H5Dclose(rateSet);
    // Time starts at one sampling interval, not at zero: 0.001 s at 1 kHz.
    QCOMPARE(document.columns.at(0).first, 1.0 / rate);
    QCOMPARE(document.columns.at(0).increment, 1.0 / rate);

    // H5S_ALL reads the entire dataset whatever the size of the buffer, so eight must cover every
    // analog channel in the header of each sample, active or not.
    std::vector<double> scales(8);
    const hid_t scaleSet = H5Dopen2(file, flat ? "/header/AIChannelScales"
                                               : "/header/Acquisition/AnalogChannelScales", H5P_DEFAULT);
    H5Dread(scaleSet, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, scales.data());
    H5Dclose(scaleSet);
    // Room for four coefficients for each of the two channels of the flat sample; one with more
    // channels needs a larger buffer.
    std::vector<double> coefficients(8);
    if (flat) {
        const hid_t set = H5Dopen2(file, "/header/AIScalingCoefficients", H5P_DEFAULT);
        H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, coefficients.data());
        H5Dclose(set);
    }
    // Analog positions of the active channels of the grouped sample (AI0, AI2, AI3, AI5, AI6).
    const QVector<int> analogIndex = channels == 5 ? QVector<int>{0, 2, 3, 5, 6} : QVector<int>{0, 1};

    const int lastSweep = sweeps;
    // Sweep numbers are padded to four digits, so sweep 9 is "/sweep_0009/analogScans". The last
    // sweep is the one checked, as any slip in the column order adds up until there.
    const QByteArray sweepPath = QString("/sweep_%1/analogScans").arg(lastSweep, 4, 10, QChar('0')).toUtf8();
    const hid_t scans = H5Dopen2(file, sweepPath.constData(), H5P_DEFAULT);
    QVERIFY(scans >= 0);
    // Holds all samples of the first channel, then all of the next, so sample k of channel c is at
    // c * points + k.
    std::vector<qint16> raw(size_t(channels) * points);
    H5Dread(scans, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data());
    H5Dclose(scans);
    H5Fclose(file);

    for (int c = 0; c < channels; ++c) {
        // Skips the time column and the sweeps before: for the first channel of sweep 9 with 2
        // channels this is 1 + 8 * 2 + 0 = 17.
        const Column &column = document.columns.at(1 + (lastSweep - 1) * channels + c);
        QCOMPARE(column.title, titles.at(c));
        QCOMPARE(column.pointCount, points);
        // The header lists the scales of all analog channels, active or not, so the analog number
        // picks the scale; the samples go by the place among the active channels.
        const double scale = scales.at(size_t(analogIndex.at(c)));
        for (int k : {0, 1, points / 2, points - 1}) {
            const double x = raw.at(size_t(c) * points + k);
            double expected;
            if (flat) {
                const double *p = coefficients.data() + 4 * c;
                // Keeps this order of operations because the result is compared bit by bit: the
                // same polynomial summed in another order may round differently.
                expected = (((x * p[3] + p[2]) * x + p[1]) * x + p[0]) / scale;
            } else {
                expected = (x * 1.0 + 0.0) / scale;
            }
            // QCOMPARE takes doubles that are nearly equal for equal; comparing the bytes demands
            // the very same value.
            QCOMPARE(std::memcmp(&column.values.at(k), &expected, sizeof(double)), 0);
        }
    }
}

// The expected lines hold %path, %name and %output, which the test replaces once the work folder
// is known. The "kind" tells it which input to make.
void TestConversion::outcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("converted");

    const QString notWaveSurfer = "Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ";
    QTest::newRow("text file named .h5")
        << "text" << QStringList({notWaveSurfer + "%path", notWaveSurfer + "%name"}) << false;
    QTest::newRow("empty path of a dropped url that is not local")
        << "empty" << QStringList({notWaveSurfer, notWaveSurfer}) << false;
    QTest::newRow("upper-case suffix")
        << "upper" << QStringList({notWaveSurfer + "%path", notWaveSurfer + "%name"}) << false;
    QTest::newRow("output cannot be created")
        << "blocked" << QStringList({"Reading file: %name", "Error: Could not create a new file named: %output",
                                     "Make sure that you have write permission for the export directory.", ""})
        << false;
    QTest::newRow("header unreadable")
        << "noversion" << QStringList({"Reading file: %name", "Error: file version number not found",
                                       "Error: problem reading WaveSurfer header"})
        << false;
    // Three samples at 10 kHz last 0.0003 s.
    QTest::newRow("success")
        << "good" << QStringList({"Reading file: %name",
                                  "Wrote %output: 1 channel (Vm mV), 1 sweep of 0.0003 s at 10 kHz, 0.3 kB",
                                  "Successfully converted file to new Stelvar file"})
        << true;
}

void TestConversion::outcomes()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    QFETCH(bool, converted);

    QString input = workDir->filePath("run1.h5");
    if (kind == "empty") {
        input.clear();
    } else if (kind == "text") {
        QFile text(input);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an HDF5 file\n");
    } else if (kind == "upper") {
        // The content is a good recording, so nothing but the suffix in capitals can be the reason
        // for the refusal.
        input = workDir->filePath("RUN1.H5");
        SampleRecording::oneChannel({{1, 2, 3}}).write(input);
    } else if (kind == "noversion") {
        Hdf5Fixture file(input);
        // Has a sampling rate but no version, so the file opens as HDF5 and fails only when its
        // header is read.
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {10000.0});
    } else {
        SampleRecording::oneChannel({{1, 2, 3}}).write(input);
    }
    // With an empty input, left() gets -3 and returns the whole, empty string; the output is then
    // just ".stlv" in the current folder.
    const QString output = input.left(input.size() - 3) + ".stlv";
    // A folder in the document's place stops the conversion for root too, whom missing write
    // permission would not stop.
    if (kind == "blocked")
        QVERIFY(QDir().mkdir(output));

    ExposedConverter converter;
    QCOMPARE(converter.convertAll({input}), converted);

    lines.replaceInStrings("%path", input);
    lines.replaceInStrings("%name", QFileInfo(input).fileName());
    lines.replaceInStrings("%output", output);
    lines.append("------");
    QCOMPARE(converter.log(), shown(lines));
    QCOMPARE(converter.counter(), converted ? 1 : 0);
    QCOMPARE(QSettings().value("numberOfFilesConverted", 0).toInt(), converted ? 1 : 0);
    // For "blocked" the output path exists in any case, as the folder made above.
    if (kind != "good" && kind != "blocked")
        QVERIFY(!QFileInfo::exists(output));
}

// A sweep of the wrong type in the middle costs only itself: the sweeps around it are written and
// the file still counts as converted.
void TestConversion::failedSweepInTheMiddle()
{
    const QString input = workDir->filePath("middle.h5");
    SampleRecording::oneChannel({{2, 4}, {6, 8}, {10, 12, 14}}, {false, true, false}).write(input);

    ExposedConverter converter;
    QVERIFY(converter.convertAll({input}));
    QCOMPARE(converter.log(), shown({"Reading file: middle.h5", "Error: Sweep data is not 'int' type ", "",
                                           "Error: problem reading WaveSurfer sweep named : sweep_0002",
                                           "Warning: 1 of 3 sweeps could not be read and is missing from the document",
                                           "Wrote " + workDir->filePath("middle.stlv")
                                           + ": 1 channel (Vm mV), 2 sweeps of 0.0002 to 0.0003 s at 10 kHz, 0.6 kB",
                                           "Successfully converted file to new Stelvar file", "------"}));

    const Document document = parse(workDir->filePath("middle.stlv"));
    QVERIFY(document.complete);
    QCOMPARE(document.columnCount, 3);
    // The time column has the 2 points of the first sweep, although the last one has 3.
    QCOMPARE(document.columns.at(0).pointCount, 2);
    QCOMPARE(document.columns.at(1).values, QVector<double>({1, 2}));
    // The samples of sweep 3 divided by the channel scale 2: 10, 12, 14 become 5, 6, 7. They stand
    // in column 2, as the lost sweep leaves no gap.
    QCOMPARE(document.columns.at(2).values, QVector<double>({5, 6, 7}));
    QCOMPARE(document.traces, (QVector<QPair<qint32, qint32>>{{1, 0}, {2, 0}}));
}

void TestConversion::sweepsOfDifferentLengths()
{
    const QString input = workDir->filePath("lengths.h5");
    SampleRecording::oneChannel({{2, 4, 6, 8}, {10, 12}, {14, 16, 18}}).write(input);

    ExposedConverter converter;
    QVERIFY(converter.convertAll({input}));
    const Document document = parse(workDir->filePath("lengths.stlv"));
    QVERIFY(document.complete);
    QCOMPARE(document.columns.at(0).pointCount, 4);
    // Each sweep keeps its own length, neither padded nor cut to that of the time column.
    QCOMPARE(document.columns.at(1).values, QVector<double>({1, 2, 3, 4}));
    QCOMPARE(document.columns.at(2).values, QVector<double>({5, 6}));
    QCOMPARE(document.columns.at(3).values, QVector<double>({7, 8, 9}));
}

// When every sweep is lost the file counts as failed, unlike a recording that has no sweeps to
// begin with; both sweeps are still named in the log.
void TestConversion::noReadableSweepIsNoSuccess()
{
    const QString input = workDir->filePath("broken.h5");
    SampleRecording::oneChannel({{2, 4}, {6, 8}}, {true, true}).write(input);

    ExposedConverter converter;
    QVERIFY(!converter.convertAll({input}));
    const QStringList log = converter.log();
    QVERIFY(!log.contains("Successfully converted file to new Stelvar file"));
    QVERIFY(log.contains("Error: problem reading WaveSurfer sweep named : sweep_0001"));
    QVERIFY(log.contains("Error: problem reading WaveSurfer sweep named : sweep_0002"));
    QCOMPARE(converter.counter(), 0);
}

void TestConversion::fileWithoutSweepsHasOnlyTheTimeColumn()
{
    const QString input = workDir->filePath("empty.h5");
    SampleRecording::oneChannel({}).write(input);

    ExposedConverter converter;
    // Nothing was lost here, so an empty recording is a success.
    QVERIFY(converter.convertAll({input}));
    const Document document = parse(workDir->filePath("empty.stlv"));
    QVERIFY(document.complete);
    QCOMPARE(document.columnCount, 1);
    QCOMPARE(document.columns.at(0).pointCount, 0);
    QVERIFY(document.traces.isEmpty());
    QCOMPARE(document.channelNames, QStringList({"Vm"}));
    QCOMPARE(document.channelUnits, QStringList({"V"}));
}

// A link to a device is no document to replace: it is refused before
// anything is written, and the link stays.
void TestConversion::outputLinkedToADeviceIsRefused()
{
#ifndef Q_OS_UNIX
    QSKIP("Devices and links to them are files of Unix");
#endif
    const QString input = workDir->filePath("full.h5");
    SampleRecording::oneChannel({{1, 2, 3}}).write(input);
    const QString output = workDir->filePath("full.stlv");
    // /dev/full can be opened but fails every write for lack of space. The message about creating
    // the file, instead of one about writing, therefore shows that the link was refused
    // beforehand.
    QVERIFY(QFile::link("/dev/full", output));

    ExposedConverter converter;
    QVERIFY(!converter.convertAll({input}));
    QCOMPARE(converter.log(), shown({"Reading file: full.h5", "Error: Could not create a new file named: " + output,
                                           "Make sure that you have write permission for the export directory.", "",
                                           "------"}));
    QCOMPARE(converter.counter(), 0);
    // The link must still be there, not replaced by a document.
    QCOMPARE(QFileInfo(output).symLinkTarget(), QString("/dev/full"));
}

void TestConversion::outputLandsBesideTheInput_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outputName");

    QTest::newRow("plain") << "data" << "run1.h5" << "run1.stlv";
    QTest::newRow("folder named like a recording") << "exp.h5" << "run1.h5" << "run1.stlv";
    // Only the last ".h5" may be exchanged: replacing every one would give "run.stlvdata.stlv".
    QTest::newRow(".h5 inside the name") << "data" << "run.h5data.h5" << "run.h5data.stlv";
}

void TestConversion::outputLandsBesideTheInput()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, outputName);

    QVERIFY(QDir(workDir->path()).mkdir(folder));
    const QString input = workDir->filePath(folder + "/" + name);
    SampleRecording::oneChannel({{1, 2, 3}}).write(input);

    ExposedConverter converter;
    QVERIFY(converter.convertAll({input}));
    // A missing document fails here as well, since parse leaves complete false when it cannot open
    // the file.
    QVERIFY(parse(workDir->filePath(folder + "/" + outputName)).complete);
}

// Covers four things in one run: a stored value that is no number counts as 0, each success is
// stored at once, a restarted window goes on from the stored value, and so does a window that was
// already open.
void TestConversion::counterIsStoredAfterEverySuccess()
{
    QSettings().setValue("numberOfFilesConverted", "not a number");
    const QString good = workDir->filePath("good.h5");
    SampleRecording::oneChannel({{1, 2, 3}}).write(good);
    const QString other = workDir->filePath("other.h5");
    SampleRecording::oneChannel({{1, 2, 3}}).write(other);
    // Never created; it stands between the two good files to show that a failure neither counts
    // nor stops the list.
    const QString bad = workDir->filePath("bad.txt");
    // Another window, started at the same time, counts on from the stored value.
    ExposedConverter secondWindow;

    {
        ExposedConverter converter;
        QCOMPARE(converter.counter(), 0);
        QVERIFY(converter.convertAll({good, bad, other}));
        QCOMPARE(converter.counter(), 2);
        // The good file stores 1, the bad one leaves it at 1, the other one stores 2.
        QCOMPARE(converter.storedAfterEachFile, QVector<int>({1, 1, 2}));
    }
    ExposedConverter restarted;
    QCOMPARE(restarted.counter(), 2);
    QCOMPARE(QSettings().value("numberOfFilesConverted").toInt(), 2);

    QVERIFY(secondWindow.convertAll({good}));
    // This window was made while the count was still 0. Adding to its own count would give 1; 3
    // shows that it read the stored 2 first.
    QCOMPARE(secondWindow.counter(), 3);
    QCOMPARE(QSettings().value("numberOfFilesConverted").toInt(), 3);
}

QTEST_MAIN(TestConversion)
#include "tst_conversion.moc"
