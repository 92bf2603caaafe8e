/*
 * Writes small HDF5 recordings through a fixture, converts them and checks the outcome, the lines
 * logged and the bytes of the document. The main test is a table: recordingNamed builds the
 * recording a row names, withLines adds its digital lines, and the fixture's expectedDocument
 * supplies the bytes to compare with. The other tests take a file without a header group, a
 * dangling link named like a trial, and names holding control characters. That last test runs the
 * command line tool as a process of its own, while the others call the engine directly. Inputs and
 * documents share one temporary folder, so each test needs its own file names.
 */
#include "Hdf5Fixture.h"
#include "SampleRecording.h"
#include "conversion/ConversionEngine.h"
#include "conversion/DocumentPaths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The engine states the lines it left out and marks the entry, so that each
// front end can name its own switch.
const QString leftOutTag = " [front end names its switch]";

// The tag depends on the entry's kind and not on its words, so a comparison fails when the engine
// writes the right note under the wrong kind, or marks another entry with this one.
QString taggedText(const LogEntry &entry)
{
    return entry.kind == LogEntry::Kind::DigitalLinesLeftOut ? entry.text + leftOutTag : entry.text;
}

// Adds lines named P0.0, P0.1 and so on to a recording taken by value, so the caller gets back a
// changed copy. When active is given it needs one entry for each line: with 4 lines, {1, 0, 1, 1}
// makes P0.1 inactive.
SampleRecording withLines(SampleRecording recording, int lines, hid_t type, QVector<int> active = {})
{
    for (int i = 0; i < lines; ++i)
        recording.lineNames.append(QString("P0.%1").arg(i));
    // An empty list stands for all lines active: 3 lines give {1, 1, 1}.
    recording.lineActive = active.isEmpty() ? QVector<int>(lines, 1) : active;
    recording.lineType = type;
    return recording;
}

// Finds the recording by the exact text of the row's kind column. A text that matches no branch
// gives the default recording without sweeps, so a new row needs a branch spelled the same way.
// Chunks, scales and the rate are set before addSweeps, while changes to a single sweep come after
// it, because sweeps[1] has to exist first.
SampleRecording recordingNamed(const QString &kind)
{
    SampleRecording recording;
    if (kind == "flat, 3 lines in uint8") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 3, H5T_STD_U8LE);
        recording.addSweeps(2, 500);
    } else if (kind == "grouped, 12 lines in uint16") {
        // Twelve lines do not fit into 8 bits, hence uint16. The values are stored big-endian, so
        // a reader that skipped the byte swap on a little-endian machine would deliver other bits.
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Grouped), 12, H5T_STD_U16BE);
        recording.addSweeps(2, 300);
    } else if (kind == "flat, 20 lines in uint32") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 20, H5T_STD_U32LE);
        recording.addSweeps(1, 400);
    } else if (kind == "deflated uint32 lines, contiguous samples") {
        // Chunks of lines larger in bytes than any chunk of the samples.
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 20, H5T_STD_U32LE);
        // One chunk takes all 400 scans: 400 values of 4 bytes are 1600 bytes.
        recording.lineChunk = {1, 400};
        recording.addSweeps(1, 400);
    } else if (kind == "grouped, deflated lines") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Grouped), 12, H5T_STD_U16BE);
        // 300 scans in chunks of 128 need three chunks, and the last one holds just 44 scans.
        recording.lineChunk = {1, 128};
        recording.addSweeps(2, 300);
    } else if (kind == "deflated digital lines only") {
        recording = withLines(SampleRecording(), 2, H5T_STD_U8LE);
        recording.lineChunk = {1, 100};
        recording.addSweeps(2, 250);
    } else if (kind == "grouped, an inactive line among active ones") {
        // Four names but one of them inactive: the table expects 3 digital lines.
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Grouped), 4, H5T_STD_U8LE, {1, 0, 1, 1});
        recording.addSweeps(2, 200);
    } else if (kind == "digital lines only") {
        recording = withLines(SampleRecording(), 2, H5T_STD_U8LE);
        recording.addSweeps(2, 250);
    } else if (kind == "a sweep without digitalScans") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 3, H5T_STD_U8LE);
        recording.addSweeps(3, 100);
        // Index 1 is the sweep the log calls sweep_0002, since the names count from one.
        recording.sweeps[1].withoutDigitalScans = true;
    } else if (kind == "a digital sweep of another length") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 3, H5T_STD_U8LE);
        recording.addSweeps(2, 100);
        // Leaves 99 scans of bits beside 100 analog samples in sweep_0001.
        recording.sweeps[0].bits.removeLast();
    } else if (kind == "many blocks and bands") {
        recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 3, H5T_STD_U8LE);
        recording.addSweeps(1, 300000);
    } else if (kind == "trial layout, 2 channels, 3 trials") {
        recording = SampleRecording::vmAndIm(SampleRecording::Layout::Trial);
        recording.scales = {0.1, -4.0};
        recording.addSweeps(3, 300);
        // A negative scale keeps the sign of a zero count: -0.0.
        recording.sweeps[0].analog[1][0] = 0;
    } else if (kind == "trial layout at 29997 Hz") {
        recording = SampleRecording::vmAndIm(SampleRecording::Layout::Trial);
        // For this stored rate the table expects a corrected one of 30003.0003 Hz, at which the
        // 300 scans last 0.009999 s.
        recording.sampleRate = 29997;
        recording.addSweeps(1, 300);
    }
    return recording;
}

// The size at the end of a line describing a document is checked separately.
QStringList withoutSizes(QStringList lines)
{
    // The size is the last part of the line, or stands just before a bracket. From "2 sweeps of
    // 0.025 s at 20 kHz, 4.1 kB" it takes ", 4.1 kB"; a " (" that follows is captured and put
    // back, so the text in brackets stays.
    static const QRegularExpression size(", [0-9.]+ [kMG]B( \\(|$)");
    for (QString &line : lines) {
        // Other lines are left whole, so a size that turned up in one of them would still fail the
        // comparison.
        if (line.startsWith("Wrote "))
            line.replace(size, "\\1");
    }
    return lines;
}

const QString successLine = "Successfully converted file to new Stelvar file";
const QString trialNote = "Note: file from WaveSurfer before 0.8: values are counts scaled by 10 V "
                          "over 32768 counts, divided by the channel scale";

}

class TestDigitalAndTrials : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void convertsEveryKind_data();
    void convertsEveryKind();
    void fileWithoutHeaderGroup();
    void strayTrialNameIsNoTrial();
    void namesThatForgeLines();

private:
    // Deleted with its content when the test object goes. Documents land beside their inputs, so a
    // file name used twice could let an older document pass for a new one.
    QTemporaryDir workDir;
};

// Runs once, before the first engine is made. If a check fails here, Qt Test skips the test
// functions.
void TestDigitalAndTrials::initTestCase()
{
    QVERIFY(workDir.isValid());
    ConversionEngine::setUpProcess();
}

// The numbers in kept count from zero, the sweep names in the log from one: losing sweep_0002 of
// three leaves {0, 2}. The durations are scans over rate, as 500 / 20000 = 0.025 s.
void TestDigitalAndTrials::convertsEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("digital");
    // The sweeps the document holds; an empty list means no document.
    QTest::addColumn<QVector<int>>("kept");
    // %o is the document's path.
    QTest::addColumn<QStringList>("log");

    const QString vmIm = "2 channels (Vm mV, Im pA)";
    QTest::newRow("flat, 3 lines in uint8") << "flat, 3 lines in uint8" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: " + vmIm + " + 3 digital lines, 2 sweeps of 0.025 s at 20 kHz"};
    QTest::newRow("grouped, 12 lines in uint16") << "grouped, 12 lines in uint16" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: " + vmIm + " + 12 digital lines, 2 sweeps of 0.015 s at 20 kHz"};
    QTest::newRow("flat, 20 lines in uint32") << "flat, 20 lines in uint32" << true << QVector<int>{0}
        << QStringList{"Wrote %o: " + vmIm + " + 20 digital lines, 1 sweep of 0.02 s at 20 kHz"};
    QTest::newRow("deflated uint32 lines, contiguous samples") << "deflated uint32 lines, contiguous samples"
        << true << QVector<int>{0}
        << QStringList{"Wrote %o: " + vmIm + " + 20 digital lines, 1 sweep of 0.02 s at 20 kHz"};
    QTest::newRow("grouped, deflated lines") << "grouped, deflated lines" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: " + vmIm + " + 12 digital lines, 2 sweeps of 0.015 s at 20 kHz"};
    QTest::newRow("deflated digital lines only") << "deflated digital lines only" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: 2 digital lines, 2 sweeps of 0.0125 s at 20 kHz"};
    QTest::newRow("inactive line") << "grouped, an inactive line among active ones" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: " + vmIm + " + 3 digital lines, 2 sweeps of 0.01 s at 20 kHz"};
    QTest::newRow("digital lines only") << "digital lines only" << true << QVector<int>{0, 1}
        << QStringList{"Wrote %o: 2 digital lines, 2 sweeps of 0.0125 s at 20 kHz"};
    // An unreadable sweep costs two errors and a warning, yet the list in kept is not empty, so
    // the engine's outcome must still be Converted.
    QTest::newRow("a sweep without digitalScans") << "a sweep without digitalScans" << true << QVector<int>{0, 2}
        << QStringList{"Error: sweep holds no digital lines (digitalScans): sweep_0002",
                       "Error: problem reading WaveSurfer sweep named : sweep_0002",
                       "Warning: 1 of 3 sweeps could not be read and is missing from the document",
                       "Wrote %o: " + vmIm + " + 3 digital lines, 2 sweeps of 0.005 s at 20 kHz"};
    QTest::newRow("a digital sweep of another length") << "a digital sweep of another length" << true
        << QVector<int>{1}
        << QStringList{"Error: digital lines hold another scan count than the analog samples: sweep_0001",
                       "Error: problem reading WaveSurfer sweep named : sweep_0001",
                       "Warning: 1 of 2 sweeps could not be read and is missing from the document",
                       "Wrote %o: " + vmIm + " + 3 digital lines, 1 sweep of 0.005 s at 20 kHz"};
    QTest::newRow("many blocks and bands") << "many blocks and bands" << true << QVector<int>{0}
        << QStringList{"Wrote %o: " + vmIm + " + 3 digital lines, 1 sweep of 15.000 s at 20 kHz"};

    const QString note = "Note: 3 digital input lines not converted (P0.0, P0.1, P0.2)" + leftOutTag;
    // The same kind as the first row, with the digital lines switched off. The row's own name
    // gives it an input file of its own.
    QTest::newRow("lines left out") << "flat, 3 lines in uint8" << false << QVector<int>{0, 1}
        << QStringList{note, "Wrote %o: " + vmIm + ", 2 sweeps of 0.025 s at 20 kHz"};
    // With the lines left out their data is not needed: all three sweeps stay and no error is
    // logged.
    QTest::newRow("a sweep without digitalScans, lines left out") << "a sweep without digitalScans" << false
        << QVector<int>{0, 1, 2} << QStringList{note, "Wrote %o: " + vmIm + ", 3 sweeps of 0.005 s at 20 kHz"};
    // Nothing is left to convert once the lines are gone. The note still comes first and tells the
    // reader why the header then seems to list no channel.
    QTest::newRow("digital lines only, left out") << "digital lines only" << false << QVector<int>{}
        << QStringList{"Note: 2 digital input lines not converted (P0.0, P0.1)" + leftOutTag,
                       "Error: the header lists no channel to convert",
                       "Error: problem reading WaveSurfer header"};

    QTest::newRow("trial layout, 2 channels, 3 trials") << "trial layout, 2 channels, 3 trials" << false
        << QVector<int>{0, 1, 2}
        << QStringList{trialNote, "Wrote %o: " + vmIm + ", 3 sweeps of 0.015 s at 20 kHz"};
    // The digital switch is on although this recording was given no lines, so the expected text
    // mentions none.
    QTest::newRow("trial layout at 29997 Hz") << "trial layout at 29997 Hz" << true << QVector<int>{0}
        << QStringList{trialNote,
                       "Note: sample rate corrected from 29997 Hz to 30003.0003 Hz (recorded with "
                       "WaveSurfer before 0.8)",
                       "Wrote %o: " + vmIm + ", 1 sweep of 0.009999 s at 30.003 kHz"};
}

// Every document is compared with the bytes the test writes itself from the
// fixture's values.
void TestDigitalAndTrials::convertsEveryKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, digital);
    QFETCH(QVector<int>, kept);
    QFETCH(QStringList, log);

    const SampleRecording recording = recordingNamed(kind);
    // The file is named after the row, not the kind: "lines left out" becomes lines_left_out.h5.
    // Rows that share a kind thus do not share files.
    const QString input = workDir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".h5");
    recording.write(input);
    const QString output = DocumentPaths::besideInput(input);

    ConversionEngine engine;
    QStringList lines;
    engine.setLogSink([&lines](const LogEntry &entry) { lines.append(taggedText(entry)); });
    const bool written = !kept.isEmpty();
    const ConversionResult result = engine.convert({input, QString(), QString(), digital});
    QCOMPARE(result.outcome, written ? ConversionOutcome::Converted : ConversionOutcome::Failed);

    // Fills in the path, then frames the row's lines with the two that the table leaves out: the
    // reading line in front and, after a success, the closing line at the end.
    log.replaceInStrings("%o", output);
    log.prepend("Reading file: " + QFileInfo(input).fileName());
    if (written)
        log.append(successLine);
    QCOMPARE(withoutSizes(lines), log);
    if (!written) {
        // A failed conversion must leave nothing at the document's path, and there are no bytes to
        // compare.
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QFile document(output);
    QVERIFY(document.open(QIODevice::ReadOnly));
    const QByteArray bytes = document.readAll();
    const QByteArray expected = recording.expectedDocument(kept, digital);
    // The sizes go first because QCOMPARE prints both numbers. The bytes are then compared with
    // QVERIFY, which reports a difference without printing the contents.
    QCOMPARE(bytes.size(), expected.size());
    QVERIFY(bytes == expected);
    QCOMPARE(result.digitalLines, digital ? recording.activeLines() : QStringList());
}

// Without a header group the line users know comes after one that says why.
void TestDigitalAndTrials::fileWithoutHeaderGroup()
{
    SampleRecording recording = SampleRecording::vmAndIm(SampleRecording::Layout::Flat);
    recording.addSweeps(1, 10);
    const QString input = workDir.filePath("headless.h5");
    {
        // The block ends the fixture's life before the engine opens the same file. The dimensions
        // {2, 3} ask for exactly the six values given.
        Hdf5Fixture file(input);
        file.int16s("/sweep_0001/analogScans", {2, 3}, {1, 2, 3, 4, 5, 6});
    }
    ConversionEngine engine;
    QStringList lines;
    engine.setLogSink([&lines](const LogEntry &entry) { lines.append(entry.text); });
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Failed);
    QCOMPARE(lines, QStringList({"Reading file: headless.h5",
                                 "Error: no header group in the file: not a WaveSurfer recording",
                                 "Error: file version number not found",
                                 "Error: problem reading WaveSurfer header"}));
}

// A root object named like a trial that is no data set (a link leading
// nowhere) neither makes the file a trial recording nor fails it.
void TestDigitalAndTrials::strayTrialNameIsNoTrial()
{
    SampleRecording recording = SampleRecording::vmAndIm(SampleRecording::Layout::Flat);
    recording.addSweeps(2, 50);
    const QString input = workDir.filePath("stray.h5");
    recording.write(input);
    // The link is added to a finished recording through HDF5 itself. A soft link may name a target
    // that does not exist, so creating it succeeds while opening /trial_0001 does not.
    const hid_t file = H5Fopen(input.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    QVERIFY(file >= 0);
    QVERIFY(H5Lcreate_soft("/nowhere", file, "/trial_0001", H5P_DEFAULT, H5P_DEFAULT) >= 0);
    // Closed before the engine opens the file, so that the link is written out and no handle with
    // write access is left.
    H5Fclose(file);
    ConversionEngine engine;
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    QFile document(DocumentPaths::besideInput(input));
    QVERIFY(document.open(QIODevice::ReadOnly));
    // The document must equal that of the same recording without the link.
    QVERIFY(document.readAll() == recording.expectedDocument({0, 1}, false));
}

// Names holding line feeds print no lines of their own through the tool, and
// the document keeps them exactly as stored.
void TestDigitalAndTrials::namesThatForgeLines()
{
    // Printed as it stands, this text would put a false reading line and a second success line
    // into the tool's output.
    const QString forged = "\nReading file: forged.h5\n" + successLine;
    SampleRecording recording = withLines(SampleRecording::vmAndIm(SampleRecording::Layout::Flat), 2, H5T_STD_U8LE);
    // Names of eight characters, as the fixture stores them.
    recording.names[0] = "V\nForged";
    // A carriage return, a tab and the escape sequence with which terminals erase a line.
    recording.lineNames[1] = "P\r\t\x1b[2K";
    // A right-to-left override would show the text after it reversed.
    recording.lineNames[0] = QString::fromUtf8("\u202e5h.");
    recording.addSweeps(2, 100);
    // Windows allows no line feed in a file name: there only the names inside
    // the recording try.
#ifdef Q_OS_WIN
    const QString fileName = "run";
#else
    const QString fileName = "run" + forged;
#endif
    const QString input = workDir.filePath(fileName + ".h5");
    recording.write(input);

    QProcess tool;
    tool.start(STELVAR_CONVERT_PROGRAM, {"--digital", input});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split('\n');
    // Whole lines are counted: the forged text may stand inside an escaped line, but not form a
    // line by itself. The success line must therefore come up once, from the real conversion.
    QCOMPARE(lines.count("Reading file: forged.h5"), 0);
    QCOMPARE(lines.count(successLine), 1);
    // The doubled backslash makes this a backslash followed by the letter n, the form in which the
    // tool has to show a line feed.
    const QString escaped = "\\nReading file: forged.h5\\n" + successLine;
#ifndef Q_OS_WIN
    QCOMPARE(lines.first(), "Reading file: run" + escaped + ".h5");
#endif
    QVERIFY2(lines.filter("(V\\nForged mV, Im pA)").size() == 1, qPrintable(lines.join('|')));
    // The same QProcess can be started again because its first run has finished.
    tool.start(STELVAR_CONVERT_PROGRAM, {"--info", "--digital", input});
    QVERIFY(tool.waitForFinished(60000));
    const QString info = QString::fromUtf8(tool.readAllStandardOutput());
    // Both halves are needed: the escaped form has to be there, and the raw character must not
    // appear anywhere in the output.
    QVERIFY2(info.contains("P\\r\\t\\x1b[2K") && !info.contains('\r') && !info.contains('\x1b'),
             qPrintable(info));
    QVERIFY2(info.contains("\\u202e5h.") && !info.contains(QChar(0x202e)), qPrintable(info));

    QFile document(DocumentPaths::besideInput(input));
    QVERIFY(document.open(QIODevice::ReadOnly));
    QVERIFY(document.readAll() == recording.expectedDocument({0, 1}, true));
}

// This macro makes a QCoreApplication, which is enough for the engine and QProcess, so the tests
// need no display. The moc file is included because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestDigitalAndTrials)
#include "tst_digitalAndTrials.moc"
