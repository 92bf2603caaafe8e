/*
 * Runs the converter as a child process on recordings placed in a temporary folder, then judges it
 * by exit code, merged output and the files left beside the input. An input is a copied recording
 * or a fixture written on the spot, and the expected output path is worked out from the input
 * path. Where the NWB tools are installed, Python scripts reopen the result in a process of their
 * own, so the converter's own code does not vouch for its files. The test functions share no state
 * and each makes its own folder; init() decides before each one whether this system can run it.
 */
#include "NwbTools.h"
#include "SampleRecording.h"
#include "platform/WorkerFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>

// The tool's NWB conversions, through its confined workers: the real
// recordings and the fixtures' layouts become files the field's validator
// and best-practice checker accept and its reference reader reads back; the
// values read back are the Stelvar document's; the same recording gives the
// same bytes; a bad metadata file ends the run before any file.
namespace {

const QString nwbTools = NwbTools::folder();
using NwbTools::digest;

// checkedAndReadBack compares the returned text with an empty string, so any text at all counts as
// a failure and is shown in the test's message.
QString runTool(const QString &program, const QStringList &arguments)
{
    return NwbTools::run(program, arguments);
}

// The defaults stand for a run that gave no result: -1 matches none of the exit codes expected
// here, which are 0, 1 and 2.
struct Run
{
    int exitCode = -1;
    QByteArray output;
};

Run convert(const QStringList &arguments, const QString &epoch = QStringLiteral("1700000000"))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SOURCE_DATE_EPOCH is the usual way to hand a program a fixed time, in seconds since 1970.
    // Holding it constant keeps the clock from being a reason for two runs to differ, which
    // sameBytesEveryTime needs.
    environment.insert("SOURCE_DATE_EPOCH", epoch);
    process.setProcessEnvironment(environment);
    // Warnings and success lines may go to different streams; merged, the tests can look for
    // either in one output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(STELVAR_CONVERT_PROGRAM, arguments);
    // Five minutes. A program that does not start also ends here, and the caller then sees exit
    // code -1 with no output.
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitCode(), process.readAll()};
}

// Every series read back whole, one epoch per sweep, each epoch naming its
// sweep's series; with names given, the series are those.
const char *const readBack = R"(
import sys, math, pynwb
path, sweeps, perSweep = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
names = sorted(sys.argv[4].split(',')) if sys.argv[4] else None
with pynwb.NWBHDF5IO(path, 'r') as io:
    f = io.read()
    assert len(f.acquisition) == sweeps * perSweep, len(f.acquisition)
    assert names is None or sorted(f.acquisition) == names, sorted(f.acquisition)
    for s in f.acquisition.values():
        values = s.data[:] * s.conversion + s.offset
        assert len(values) > 0 and all(math.isfinite(v) for v in values), s.name
    assert len(f.epochs) == sweeps, len(f.epochs)
    for row in range(sweeps):
        assert len(f.epochs['timeseries'][row]) == perSweep
)";

// Each series as stored, for a comparison in the test: a line of its name,
// stored type, conversion and offset, and its data in a file of its name.
const char *const dump = R"(
import sys, pynwb
path, folder = sys.argv[1], sys.argv[2]
with pynwb.NWBHDF5IO(path, 'r') as io:
    for name, s in sorted(io.read().acquisition.items()):
        data = s.data[:]
        print(name, data.dtype.str, float(s.conversion).hex(), float(s.offset).hex())
        open(folder + '/' + name, 'wb').write(data.tobytes())
)";

// Both channels get a set of four coefficients when cubic is true; otherwise those of vmAndIm
// stay. With lines = 3 the digital lines are P0.0, P0.1 and P0.2, all active; with 0 both line
// lists stay empty.
SampleRecording twoChannels(SampleRecording::Layout layout, int sweeps, int lines = 0, bool cubic = true)
{
    SampleRecording recording = SampleRecording::vmAndIm(layout);
    // The DAQ's cubics.
    if (cubic)
        recording.coefficients = {{0.25, 3.0517578125e-4, 1.5e-9, -7.0e-14}, {-1.0, 0.5, 2.0e-10, 3.0e-15}};
    for (int i = 0; i < lines; ++i)
        recording.lineNames.append(QString("P0.%1").arg(i));
    recording.lineActive = QVector<int>(lines, 1);
    recording.addSweeps(sweeps, 400);
    return recording;
}

// The kinds are the fixture names in the test's data rows. A name that matches no branch gets the
// last recording, three short sweeps with the second one flagged, which serves "a lost sweep"; a
// new kind therefore needs its own branch above it.
SampleRecording fixtureNamed(const QString &kind)
{
    if (kind == "digital lines")
        return twoChannels(SampleRecording::Layout::Flat, 2, 3);
    if (kind == "before 0.8")
        return twoChannels(SampleRecording::Layout::Trial, 2);
    if (kind == "after 1.0")
        return twoChannels(SampleRecording::Layout::Grouped, 3);
    return SampleRecording::oneChannel({{1, 2}, {3, 4}, {5, 6}}, {false, true, false});
}

// The converter writes beside its input, so working on a copy keeps its output out of the test
// data and lets it vanish with the temporary folder.
QString copyRecording(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::copy(QStringLiteral(STELVAR_TEST_DATA_DIR "/") + name, path);
    return path;
}

// A real recording by its file name, else a fixture written as name.h5.
QString recordingIn(const QTemporaryDir &dir, const QString &name)
{
    if (name.endsWith(".h5"))
        return copyRecording(dir, name);
    // Only spaces are replaced, so "before 0.8" becomes before_0.8.h5. The copy is needed because
    // replace() changes the string it is called on.
    const QString path = dir.filePath(QString(name).replace(' ', '_') + ".h5");
    fixtureNamed(name).write(path);
    return path;
}

// Cuts three characters, the length of ".h5", so the path must end that way: x.h5 gives x.nwb.
QString nwbOf(const QString &recording)
{
    return recording.left(recording.size() - 3) + ".nwb";
}

// Sweep 1 with Vm gives sweep_0001_Vm. The order does not matter to readBack, which sorts both
// lists before comparing them.
QStringList seriesNames(const QVector<int> &sweeps, const QStringList &names)
{
    QStringList all;
    for (int s : sweeps) {
        for (const QString &name : names)
            all.append(QString("sweep_%1_%2").arg(s, 4, 10, QChar('0')).arg(name));
    }
    return all;
}

} // namespace

// QtTest runs the private slots as tests, calls init() before each run of one, and takes a test's
// rows from the slot of the same name ending in _data.
class TestNwbConvert : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checkedAndReadBack_data();
    void checkedAndReadBack();
    void valuesAreTheDocuments_data();
    void valuesAreTheDocuments();
    void sameBytesEveryTime();
    void badMetadataEndsTheRunFirst();
    void eachFileFailsWhereNwbCannotBeWritten();
};

// A skip here keeps the test function from running. The one test excepted makes the opposite check
// itself, so it runs just where the others are skipped; its name is compared as text and must be
// changed here too if it is renamed.
void TestNwbConvert::init()
{
    const bool wherever = QTest::currentTestFunction() == QLatin1String("eachFileFailsWhereNwbCannotBeWritten");
    if (!wherever && !WorkerFiles::writesDocuments())
        QSKIP("this system cannot write NWB files yet");
}

// Values are streamed in the order the columns are added, and their types must match the QFETCH
// lines. perSweep counts analog channels and digital lines together: the digital fixture has 2 + 3
// = 5.
void TestNwbConvert::checkedAndReadBack_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<int>("perSweep");
    // Empty where the series' names are not checked.
    QTest::addColumn<QStringList>("series");
    // The tool's exit code and a line it prints then.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    const QString success = "Successfully converted file to new NWB file";
    QTest::newRow("cubic, several sweeps") << "multiple_sweeps_multiple_channels_0001-0009.h5" << QStringList()
                                           << 9 << 2 << QStringList() << 0 << success;
    QTest::newRow("no coefficients") << "acquired_without_scaling_coeffs_0001.h5" << QStringList() << 1 << 5
                                     << QStringList() << 0 << success;
    QTest::newRow("corrected rate") << "30_kHz_sampling_rate_0p913_0001.h5" << QStringList() << 1 << 1
                                    << QStringList() << 0 << success;
    QTest::newRow("digital lines") << "digital lines" << QStringList{"--digital"} << 2 << 5
                                   << seriesNames({1, 2}, {"Vm", "Im", "P0.0", "P0.1", "P0.2"}) << 0 << success;
    // Exit code 1 does not mean that no file was written: the sweeps that could be read, 1 and 3,
    // keep their own numbers and must still pass the checker.
    QTest::newRow("a lost sweep") << "a lost sweep" << QStringList() << 2 << 1 << seriesNames({1, 3}, {"Vm"})
                                  << 1 << "Warning: 1 of 3 sweeps could not be read and is missing from the document";
    QTest::newRow("before 0.8") << "before 0.8" << QStringList() << 2 << 2 << seriesNames({1, 2}, {"Vm", "Im"})
                                << 0 << success;
    QTest::newRow("after 1.0") << "after 1.0" << QStringList() << 3 << 2 << seriesNames({1, 2, 3}, {"Vm", "Im"})
                               << 0 << success;
}

void TestNwbConvert::checkedAndReadBack()
{
    QFETCH(QString, recording);
    QFETCH(QStringList, options);
    QFETCH(int, sweeps);
    QFETCH(int, perSweep);
    QFETCH(QStringList, series);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString input = recordingIn(dir, recording);
    const Run run = convert(QStringList{"--format", "nwb"} + options + QStringList{input});
    QVERIFY2(run.exitCode == exitCode, run.output.constData());
    // The newline makes the text match up to the end of its line, so a message that goes on after
    // it fails.
    QVERIFY2(run.output.contains(line.toUtf8() + '\n'), run.output.constData());
    const QString output = nwbOf(input);
    // The size of a missing file is 0, so this catches both a missing and an empty one.
    QVERIFY(QFileInfo(output).size() > 0);
    if (!QFileInfo::exists(nwbTools + "/check"))
        QSKIP("the NWB tools are not at hand: the file was written but not checked");
    QCOMPARE(runTool(nwbTools + "/check", {output}), QString());
    // With -c, sys.argv[0] is "-c" itself, so the path arrives as argv[1]. An empty series list
    // joins to an empty string, which the script takes as no names to check.
    QCOMPARE(runTool("/usr/bin/python3", {"-c", readBack, output, QString::number(sweeps),
                                          QString::number(perSweep), series.join(',')}),
             QString());
}

// The same recording to both formats: the Stelvar document holds the values
// worked out apart from the code; the NWB file stores a cubic channel's
// values as float64, bit for bit the same, a linear channel's raw samples
// whose conversion and offset give the same values, and the lines' bits.
void TestNwbConvert::valuesAreTheDocuments_data()
{
    // The stored types are NumPy's: <f8 is a little-endian 64-bit float, <i2 a little-endian
    // signed 16-bit integer.
    QTest::addColumn<bool>("cubic");
    QTest::addColumn<QString>("stored");
    QTest::newRow("cubic") << true << "<f8";
    QTest::newRow("linear") << false << "<i2";
}

void TestNwbConvert::valuesAreTheDocuments()
{
    QFETCH(bool, cubic);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const SampleRecording recording = twoChannels(SampleRecording::Layout::Grouped, 2, 2, cubic);
    const QString input = dir.filePath("both.h5");
    recording.write(input);
    // Without --format the tool writes the Stelvar document, both.stlv. It is checked against the
    // fixture first, then the same input is converted to NWB and compared with the same fixture.
    QCOMPARE(convert({"--digital", "-q", input}).exitCode, 0);
    QFile document(dir.filePath("both.stlv"));
    QVERIFY(document.open(QIODevice::ReadOnly));
    QVERIFY(document.readAll() == recording.expectedDocument({0, 1}, true));
    QCOMPARE(convert({"--format", "nwb", "--digital", "-q", input}).exitCode, 0);
    if (!QFileInfo::exists(nwbTools + "/check"))
        QSKIP("the NWB tools are not at hand: the file was written but not read back");

    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONPATH", nwbTools + "/python");
    // Keeps Python from leaving compiled .pyc files in the tools folder.
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    reader.setProcessEnvironment(environment);
    reader.start("/usr/bin/python3", {"-c", dump, dir.filePath("both.nwb"), dir.path()});
    QVERIFY(reader.waitForFinished(300000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Two sweeps, each with two channels and two digital lines.
    QCOMPARE(lines.size(), 2 * 4);
    for (const QString &text : lines) {
        const QStringList fields = text.split(' ');
        QCOMPARE(fields.size(), 4);
        const QString name = fields.at(0);
        // The fixed width of the names allows cutting by position: in sweep_0002_P0.1, mid(6, 4)
        // is 0002, so index 1, and mid(11) is P0.1. Sweep numbers start at 1, the fixture's list
        // at 0.
        const SampleRecording::Sweep &expected = recording.sweeps.at(name.mid(6, 4).toInt() - 1);
        const int channel = recording.names.indexOf(name.mid(11));
        const int line = recording.lineNames.indexOf(name.mid(11));
        QVERIFY2(channel >= 0 || line >= 0, qPrintable(name));
        QFile data(dir.filePath(name));
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QByteArray bytes = data.readAll();
        if (line >= 0) {
            // An unsigned byte, for which NumPy writes no byte order.
            QCOMPARE(fields.at(1), QString("|u1"));
            QCOMPARE(bytes.size(), expected.bits.size());
            for (int k = 0; k < expected.bits.size(); ++k)
                QCOMPARE(quint32(quint8(bytes.at(k))), (expected.bits.at(k) >> line) & 1u);
            continue;
        }
        const QVector<qint16> &samples = expected.analog.at(channel);
        QCOMPARE(fields.at(1), stored);
        if (cubic) {
            // The size is settled before the loop, which reads through a bare pointer: 400 samples
            // must give 3200 bytes.
            QCOMPARE(bytes.size(), int(samples.size() * sizeof(double)));
            const auto *values = reinterpret_cast<const double *>(bytes.constData());
            for (int k = 0; k < samples.size(); ++k) {
                const double wanted = recording.analogValue(channel, samples.at(k));
                // Comparing the bytes lets no rounding through, and even tells -0.0 from 0.0,
                // which == would call equal.
                QVERIFY2(std::memcmp(&values[k], &wanted, sizeof wanted) == 0, qPrintable(name));
            }
            continue;
        }
        // Written in hexadecimal, exactly.
        const double conversion = std::strtod(fields.at(2).toLatin1().constData(), nullptr);
        const double offset = std::strtod(fields.at(3).toLatin1().constData(), nullptr);
        QCOMPARE(bytes.size(), int(samples.size() * sizeof(qint16)));
        const auto *raw = reinterpret_cast<const qint16 *>(bytes.constData());
        for (int k = 0; k < samples.size(); ++k) {
            QCOMPARE(raw[k], samples.at(k));
            const double wanted = recording.analogValue(channel, raw[k]);
            // The tolerance grows with the two terms, not with their sum, since they may cancel:
            // terms of 5 and -5 allow 1e-14, where a share of the result would allow nothing.
            const double read = raw[k] * conversion + offset;
            // A product and a sum against a sum and a quotient: roundings apart.
            QVERIFY2(qAbs(read - wanted) <= 1e-15 * (qAbs(raw[k] * conversion) + qAbs(offset)), qPrintable(name));
        }
    }
}

void TestNwbConvert::sameBytesEveryTime()
{
    QTemporaryDir dir;
    const QString input = copyRecording(dir, "multiple_sweeps_multiple_channels_0001-0009.h5");
    const QString output = dir.filePath("multiple_sweeps_multiple_channels_0001-0009.nwb");
    QCOMPARE(convert({"--format", "nwb", "-q", input}).exitCode, 0);
    const QByteArray first = digest(output);
    // With the first file gone, the second digest can only come from a file the second run wrote.
    QVERIFY(QFile::remove(output));
    QCOMPARE(convert({"--format", "nwb", "-q", input}).exitCode, 0);
    // Two empty digests would compare equal and prove nothing.
    QVERIFY(!first.isEmpty());
    QCOMPARE(digest(output), first);
}

void TestNwbConvert::badMetadataEndsTheRunFirst()
{
    QTemporaryDir dir;
    const QString input = copyRecording(dir, "acquired_without_scaling_coeffs_0001.h5");
    QFile metadata(dir.filePath("metadata.json"));
    QVERIFY(metadata.open(QIODevice::WriteOnly));
    metadata.write(R"({"subject": {"species": "mouse"}})");
    // Closing flushes the buffered text, so the converter finds the whole file. The JSON is well
    // formed; it is its content that must be refused.
    metadata.close();
    const Run run = convert({"--format", "nwb", "--metadata", metadata.fileName(), input});
    QCOMPARE(run.exitCode, 2);
    // The message must open the output, so nothing about the recording was printed before it. Exit
    // code 2 sets this apart from the 1 of a run whose files fail.
    QVERIFY2(run.output.startsWith("stelvar-convert: The metadata file "), run.output.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("acquired_without_scaling_coeffs_0001.nwb")));
}

// Windows, and the build of its platform code elsewhere: each file fails
// with the reason, and no file is left.
void TestNwbConvert::eachFileFailsWhereNwbCannotBeWritten()
{
    if (WorkerFiles::writesDocuments())
        QSKIP("this system writes NWB files");
    QTemporaryDir dir;
    const QString first = copyRecording(dir, "acquired_without_scaling_coeffs_0001.h5");
    const QString second = copyRecording(dir, "30_kHz_sampling_rate_0p913_0001.h5");
    // Two inputs show that the first failure does not end the run: both must be reported.
    const Run run = convert({"--format", "nwb", first, second});
    QCOMPARE(run.exitCode, 1);
    for (const QString &input : {first, second}) {
        const QByteArray line = "Error: NWB files cannot be written on this system yet: "
                                + QDir::toNativeSeparators(nwbOf(input)).toUtf8() + '\n';
        QVERIFY2(run.output.contains(line), run.output.constData());
        QVERIFY(!QFileInfo::exists(nwbOf(input)));
    }
    // The reason given must stand alone, without the general message about a file that could not
    // be created.
    QVERIFY(!run.output.contains("Could not create a new file"));
}

// Needs no display, as it sets up a QCoreApplication. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNwbConvert)
#include "tst_nwbConvert.moc"
