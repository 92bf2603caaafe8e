/*
 * Runs the conversion program as a separate process and checks its exit code, its printed lines
 * and its JSON objects, both for --info and for real conversions. initTestCase() writes the small
 * recordings once, and the tests then only read them, sending converted documents to temporary
 * folders of their own. run() gathers everything a process said into a Result, from which the
 * tests pick a file's object by name. The recording builders are called again to compute the
 * expected documents, so they must give the same content on each call.
 */
#include "Hdf5Fixture.h"
#include "NativePath.h"
#include "SampleRecording.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the program left behind. An exitCode of -1 stands for a run that did not start,
// did not finish in time or crashed, which no test expects.
struct Result
{
    int exitCode = -1;
    QStringList lines;
    QStringList errorLines;
    // One object per file, by file name, for --json.
    QMap<QString, QJsonObject> objects;
};

// Starts the program, waits up to two minutes and splits its output into lines. Standard output is
// read both as text and as JSON, so the same Result serves runs with and without --json.
Result run(const QStringList &arguments)
{
    QProcess process;
    process.start(STELVAR_CONVERT_PROGRAM, arguments);
    Result result;
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Kept in a variable because reading empties the process's buffer, and the bytes are needed
    // twice.
    const QByteArray out = process.readAllStandardOutput();
    result.lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    result.errorLines = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    for (const QByteArray &line : out.split('\n')) {
        // A line that is not a JSON object parses to an empty one and is skipped, so plain text
        // output simply leaves objects empty.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            result.objects.insert(QFileInfo(object.value("input").toString()).fileName(), object);
    }
    return result;
}

// A missing or null value gives an empty list, the same as an empty array; a test that must tell
// them apart has to look at the value itself.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray())
        list.append(entry.toString());
    return list;
}

// Two analog channels, three digital lines and two sweeps of 500 scans. At the 20000 Hz that the
// tests expect, each sweep lasts 500 / 20000 = 0.025 s.
SampleRecording grouped()
{
    SampleRecording recording;
    recording.layout = SampleRecording::Layout::Grouped;
    recording.names = QStringList{"Vm", "Im"};
    recording.units = QStringList{"mV", "pA"};
    recording.scales = {0.1, 2.5};
    recording.coefficients = {{0.0, 1.0}, {0.0, 1.0}};
    recording.lineNames = QStringList{"P0.0", "P0.1", "P0.2"};
    recording.lineActive = {1, 1, 1};
    // The second argument differs for each channel and sweep (0 and 9, then 1 and 10), so that
    // samples put in the wrong place would show up in the document.
    for (int s = 0; s < 2; ++s)
        recording.sweeps.append({{SampleRecording::samples(500, s), SampleRecording::samples(500, 9 + s)},
                            SampleRecording::bitsOf(500, 3, s), false});
    return recording;
}

// Sweeps of two lengths, and between them one that cannot be converted.
SampleRecording sweepLeftOut()
{
    // The lengths 400 and 250 differ on purpose: a size computed as the number of sweeps times one
    // length would be wrong, and so would one that counts the sweep in the middle.
    SampleRecording recording;
    recording.names = QStringList{"AI0", "AI1"};
    recording.units = QStringList{"V", "mV"};
    recording.scales = {1.0, 0.5};
    recording.coefficients = {{0.0, 1.0}, {0.0, 1.0}};
    recording.sweeps.append({{SampleRecording::samples(400, 1), SampleRecording::samples(400, 2)}, {}, false});
    recording.sweeps.append({{}, {}, true});
    recording.sweeps.append({{SampleRecording::samples(250, 3), SampleRecording::samples(250, 4)}, {}, false});
    return recording;
}

// An old recording without scaling coefficients, whose stored rate has to be corrected. 100 MHz /
// 29997 Hz is 3333.67; the whole divisor 3333 gives the 30003.0003 Hz that the tests expect.
SampleRecording trial()
{
    SampleRecording recording;
    recording.layout = SampleRecording::Layout::Trial;
    recording.sampleRate = 29997;
    recording.names = QStringList{"AI0"};
    recording.units = QStringList{"V"};
    recording.scales = {0.5};
    recording.sweeps.append({{SampleRecording::samples(300, 1)}, {}, false});
    return recording;
}

// The tool names its own switch.
const QString linesNote = "Note: 3 digital input lines not converted (P0.0, P0.1, P0.2): use --digital";
// Expected for h.h5, both in the printed lines and as the error in its JSON object.
const QString headless = "Error: no header group in the file: not a WaveSurfer recording";

}

class TestRecordingInfo : public QObject
{
    Q_OBJECT

private slots:
    // Runs before all tests and before their data functions, so the files exist when the rows are
    // made.
    void initTestCase();
    void infoWritesNothing();
    void infoAsJson();
    void conversionJsonTellsTheDocument();
    void infoTellsTheDocumentsSize_data();
    void infoTellsTheDocumentsSize();

private:
    // One test runs over this whole folder and checks its exact list of files, so no test may
    // write here, and a new recording added here changes what that test expects.
    QTemporaryDir dir;
    // Recordings that the runs over dir leave out.
    QTemporaryDir apart;
};

void TestRecordingInfo::initTestCase()
{
    // A folder that could not be made would otherwise show up later as puzzling failures of the
    // program.
    QVERIFY(dir.isValid());
    grouped().write(dir.filePath("g.h5"));
    trial().write(dir.filePath("t.h5"));
    QVERIFY(apart.isValid());
    sweepLeftOut().write(apart.filePath("l.h5"));
    // A file with a sweep's samples but no header, to have one input that fails among two that can
    // be read.
    Hdf5Fixture file(dir.filePath("h.h5"));
    file.int16s("/sweep_0001/analogScans", {1, 2}, {1, 2});
}

void TestRecordingInfo::infoWritesNothing()
{
    // The folder itself is the input, so the program has to find the three recordings. They are
    // expected in the order of their names.
    const Result result = run({"--info", "--summary", "--jobs", "1", dir.path()});
    // One failed file is enough for exit code 1, although the other two were read.
    QCOMPARE(result.exitCode, 1);
    // Read, not converted.
    QCOMPARE(result.errorLines.size(), 2);
    QVERIFY2(result.errorLines.first().startsWith("Summary: 2 read, 1 failed; "), qPrintable(result.errorLines.first()));
    QCOMPARE(result.errorLines.last(), shown(dir.filePath("h.h5")).prepend("Failed: "));
    // No document has appeared beside the recordings; entryList() sorts by name, so the order is
    // fixed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"g.h5", "h.h5", "t.h5"}));
    // Notes and errors about a file stand among its lines on standard output, while the summary
    // went to standard error. The trial sweep lasts 300 / 30003.0003 = 0.009999 s, which its own
    // line rounds to 0.010 and the document line gives in full.
    QCOMPARE(result.lines, QStringList({
        "Reading file: g.h5",
        linesNote,
        "WaveSurfer 1.0.2, grouped layout",
        "Sample rate: 20000 Hz",
        "Analog channels: 2",
        "  Vm: mV, scale 0.1, scaling coefficients",
        "  Im: pA, scale 2.5, scaling coefficients",
        "Digital input lines: 3 (P0.0, P0.1, P0.2), converted only with --digital",
        "Sweeps: 2",
        "  sweep_0001: 500 scans, 0.025 s",
        "  sweep_0002: 500 scans, 0.025 s",
        "Document: 2 channels (Vm mV, Im pA), 2 sweeps of 0.025 s at 20 kHz, 16.9 kB",
        "------",
        "Reading file: h.h5", headless, "Error: file version number not found",
        "Error: problem reading WaveSurfer header",
        "------",
        "Reading file: t.h5",
        "Note: file from WaveSurfer before 0.8: values are counts scaled by 10 V over 32768 counts, "
        "divided by the channel scale",
        "Note: sample rate corrected from 29997 Hz to 30003.0003 Hz (recorded with WaveSurfer before 0.8)",
        "No WaveSurfer version, trial layout (WaveSurfer before 0.8)",
        "Sample rate: 30003.0003 Hz (stored as 29997 Hz)",
        "Analog channels: 1",
        "  AI0: V, scale 0.5, no scaling coefficients",
        "Digital input lines: 0",
        "Sweeps: 1",
        "  trial_0001: 300 scans, 0.010 s",
        "Document: 1 channel (AI0 V), 1 sweep of 0.009999 s at 30.003 kHz, 2.7 kB",
        "------"}));
}

void TestRecordingInfo::infoAsJson()
{
    const Result result = run({"--info", "--digital", "--json", dir.filePath("g.h5"), dir.filePath("t.h5"),
                               dir.filePath("h.h5")});
    QCOMPARE(result.exitCode, 1);
    const QJsonObject g = result.objects.value("g.h5");
    QCOMPARE(g.value("ok").toBool(), true);
    QCOMPARE(g.value("version").toString(), QString("1.0.2"));
    QCOMPARE(g.value("sampleRate").toDouble(), 20000.0);
    const QJsonArray channels = g.value("channels").toArray();
    QCOMPARE(channels.size(), 2);
    QCOMPARE(channels.at(1).toObject().value("name").toString(), QString("Im"));
    QCOMPARE(channels.at(1).toObject().value("unit").toString(), QString("pA"));
    QCOMPARE(channels.at(1).toObject().value("scale").toDouble(), 2.5);
    QCOMPARE(strings(g.value("digitalLines")), QStringList({"P0.0", "P0.1", "P0.2"}));
    const QJsonArray sweeps = g.value("sweeps").toArray();
    QCOMPARE(sweeps.size(), 2);
    QCOMPARE(sweeps.at(1).toObject().value("name").toString(), QString("sweep_0002"));
    QCOMPARE(sweeps.at(1).toObject().value("scans").toInt(), 500);
    // With --digital the lines are to be converted, so the note about them is absent and only the
    // reading line remains.
    QCOMPARE(strings(g.value("log")), QStringList({"Reading file: g.h5"}));
    // The size announced by --info is held against a document built by the test's own code, not
    // against one that the program wrote.
    const QByteArray document = grouped().expectedDocument({0, 1}, true);
    QCOMPARE(qint64(g.value("documentBytes").toDouble()), qint64(document.size()));

    const QJsonObject t = result.objects.value("t.h5");
    QCOMPARE(t.value("ok").toBool(), true);
    // The key must be present and null: a missing key would be undefined, for which isNull() is
    // false.
    QVERIFY(t.value("version").isNull());
    QCOMPARE(t.value("layout").toString(), QString("trial"));
    QCOMPARE(t.value("storedSampleRate").toDouble(), 29997.0);
    // The corrected rate in full precision, not the rounded figure of the text output.
    QCOMPARE(t.value("sampleRate").toDouble(), 100e6 / 3333);

    const QJsonObject h = result.objects.value("h.h5");
    QCOMPARE(h.value("ok").toBool(), false);
    QCOMPARE(h.value("error").toString(), headless);
}

void TestRecordingInfo::conversionJsonTellsTheDocument()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QStringList inputs{dir.filePath("g.h5"), dir.filePath("h.h5")};
    // Both inputs go through one run: the failure of h.h5 sets the exit code but must not keep
    // g.h5 from being converted.
    Result result = run(QStringList{"--digital", "--json", "-o", out.path()} + inputs);
    QCOMPARE(result.exitCode, 1);
    QJsonObject g = result.objects.value("g.h5");
    QCOMPARE(g.value("output").toString(), shown(out.filePath("g.stlv")));
    QCOMPARE(g.value("sampleRate").toDouble(), 20000.0);
    QCOMPARE(strings(g.value("channelNames")), QStringList({"Vm", "Im"}));
    QCOMPARE(strings(g.value("digitalLines")), QStringList({"P0.0", "P0.1", "P0.2"}));
    QCOMPARE(strings(g.value("warnings")), QStringList());
    QVERIFY(g.value("error").isNull());
    QFile document(out.filePath("g.stlv"));
    QVERIFY(document.open(QIODevice::ReadOnly));
    // The whole file is compared byte for byte, digital lines included.
    QVERIFY(document.readAll() == grouped().expectedDocument({0, 1}, true));
    // Windows keeps a file that is open from being replaced.
    document.close();

    const QJsonObject h = result.objects.value("h.h5");
    // A failed input names no document, but its object still has the key, with null.
    QVERIFY(h.value("output").isNull());
    QCOMPARE(h.value("error").toString(), headless);

    // Without the option the lines are only noted, and an older document is replaced.
    result = run(QStringList{"--json", "-o", out.path(), dir.filePath("g.h5")});
    QCOMPARE(result.exitCode, 0);
    g = result.objects.value("g.h5");
    QCOMPARE(strings(g.value("digitalLines")), QStringList());
    QCOMPARE(strings(g.value("warnings")), QStringList({linesNote}));
    // The third line of the log; the note about the digital lines has made it one line longer.
    QVERIFY(strings(g.value("log")).at(2).endsWith("(replaced an older document)"));
}

void TestRecordingInfo::infoTellsTheDocumentsSize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("grouped") << dir.filePath("g.h5") << QStringList();
    QTest::newRow("grouped, digital lines") << dir.filePath("g.h5") << QStringList{"--digital"};
    QTest::newRow("trial") << dir.filePath("t.h5") << QStringList();
    // Kept in the other folder, because in the first one it would add to the lines and files that
    // infoWritesNothing() expects.
    QTest::newRow("a sweep left out") << apart.filePath("l.h5") << QStringList();
    QTest::newRow("recorded, nine sweeps")
            << QString(STELVAR_TEST_DATA_DIR "/multiple_sweeps_multiple_channels_0001-0009.h5") << QStringList();
}

// --info gives the size of the document a conversion writes, to the byte, and
// describes it in the words of the conversion's "Wrote" line.
void TestRecordingInfo::infoTellsTheDocumentsSize()
{
    QFETCH(QString, input);
    QFETCH(QStringList, options);
    const QString name = QFileInfo(input).fileName();
    // A run that fails gives an empty object here, so the check of "ok" below catches it.
    const QJsonObject facts = run(QStringList{"--info", "--json"} + options + QStringList{input}).objects.value(name);
    QVERIFY(facts.value("ok").toBool());

    QTemporaryDir out;
    QVERIFY(out.isValid());
    // The same options as for --info, since --digital changes the size of the document.
    const QJsonObject written = run(QStringList{"--json", "-o", out.path()} + options + QStringList{input})
            .objects.value(name);
    const QFileInfo document(written.value("output").toString());
    QVERIFY(document.isFile());
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond these
    // sizes.
    QCOMPARE(qint64(facts.value("documentBytes").toDouble()), document.size());
    // The first log line containing "Wrote "; value(0) gives an empty string when there is none,
    // so the comparison fails instead of the index.
    QCOMPARE(strings(written.value("log")).filter("Wrote ").value(0),
             "Wrote " + shown(document.filePath()) + ": " + facts.value("document").toString());
}

// No window is opened here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestRecordingInfo)
#include "tst_recordingInfo.moc"
