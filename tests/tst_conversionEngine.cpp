/*
 * Runs the conversion engine on recordings in a temporary folder and checks the outcome, the
 * documents, the log, the progress reports and what else is left on disk. Inputs are stored
 * recordings, checked against a known digest, or recordings built in memory by the helpers,
 * written as HDF5 and then used again to work out the expected bytes. In the table-driven tests a
 * row's values travel through QFETCH, and a "kind" string picks the set-up inside the test. Log
 * and progress sinks copy what the engine reports into locals, which the assertions read once
 * convert() has returned.
 */
#include "conversion/ConversionEngine.h"
#include "conversion/DocumentPaths.h"
#include "FileSizeLimit.h"
#include "Hdf5Fixture.h"
#include "SampleRecording.h"
#include "platform/FileNameBytes.h"
#include "wavesurfer/BoundedDeflate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives the digest in lower-case hex, so digests in the test table must be lower case too. A file
// that cannot be opened gives an empty array, which fails the comparison instead of stopping the
// run.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A missing file and an empty one both give an empty array, so a caller comparing with this must
// know that the expected bytes are not empty.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two channels whose scaling uses every one of four coefficients.
SampleRecording twoChannelRecording()
{
    // The four lists run in parallel: entry i of each belongs to channel i, and a channel added to
    // one must be added to all.
    SampleRecording recording;
    recording.names = QStringList{"AI0", "AI1"};
    recording.units = QStringList{"mV", "pA"};
    recording.scales = {0.1, 2.5};
    recording.coefficients = {{0.25, 3.0517578125e-4, 1e-9, 1e-15}, {-1.0, 0.5, 0.0, 0.0}};
    return recording;
}

// A negative rows means one row per channel; a larger value makes the data set taller than its
// channels. Seeds are 1000 * c + seed, so sweepOf(2, 5, 1) uses 1 and 1001. While seeds stay below
// 1000, no two channels of differently seeded sweeps share one, which lets misplaced blocks show.
SampleRecording::Sweep sweepOf(int channels, int scans, int seed, qint64 rows = -1)
{
    SampleRecording::Sweep sweep;
    sweep.rows = rows < 0 ? channels : rows;
    for (int c = 0; c < channels; ++c)
        sweep.analog.append(SampleRecording::samples(scans, 1000 * c + seed));
    return sweep;
}

// The chunk is given as {rows, scans}: {2, 20000} holds both channels of 20000 scans, {1, 65536}
// holds one channel of 65536.
SampleRecording::Sweep chunkedSweepOf(int channels, int scans, int seed, std::vector<hsize_t> chunk)
{
    SampleRecording::Sweep sweep = sweepOf(channels, scans, seed);
    sweep.chunk = chunk;
    sweep.deflate = true;
    return sweep;
}

// Spoils the stored bytes of the chunk holding the given scan, so that its
// decoding fails while the chunks before it still read.
bool spoilChunk(const QString &path, const char *dataSet, hsize_t scan)
{
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, dataSet, H5P_DEFAULT);
    const hsize_t offset[2] = {0, scan};
    unsigned filterMask = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    // The library only tells where the chunk lies and how long its stored, deflated form is.
    // Handles that failed to open make this call fail as well, so they need no check of their own.
    const bool found = H5Dget_chunk_info_by_coord(set, offset, &filterMask, &address, &size) >= 0;
    // The library lets go of the file before its bytes are changed without its knowledge.
    H5Dclose(set);
    H5Fclose(file);
    QFile bytes(path);
    if (!found || size == 0 || !bytes.open(QIODevice::ReadWrite) || !bytes.seek(qint64(address)))
        return false;
    // Exactly the stored length is overwritten, so the file keeps its size and the neighbouring
    // chunks and the metadata stay intact.
    return bytes.write(QByteArray(int(size), '\xff')) == qint64(size);
}

// Samples enough for several blocks of work, in several sweeps.
QVector<qint16> rampOf(int count)
{
    QVector<qint16> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(i * 7919);
    return samples;
}

}

// Qt Test finds the private slots through the meta-object, runs them in the order declared here
// and takes the rows of a test from the slot of the same name ending in _data.
class TestConversionEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void realRecordingsAreByteIdentical_data();
    void realRecordingsAreByteIdentical();
    void failureLeavesTheOlderDocument_data();
    void failureLeavesTheOlderDocument();
    void convertsBitExactly_data();
    void convertsBitExactly();
    void sweepFailingPartWayLeavesNothing_data();
    void sweepFailingPartWayLeavesNothing();
    void progressReachesItsTotal();
    void cancelEndsWithoutADocument();
    // Last: it replaces the library's deflate filter for the whole process.
    void boundedInflationConvertsAlike();

private:
    QScopedPointer<QTemporaryDir> workDir;
};

// Qt Test calls this before each test function and again before each data row. Resetting the
// pointer deletes the previous folder with its files, so tests can reuse names such as run.h5 and
// folder listings start out empty.
void TestConversionEngine::init()
{
    workDir.reset(new QTemporaryDir);
    QVERIFY(workDir->isValid());
}

void TestConversionEngine::realRecordingsAreByteIdentical_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("sha256");
    // The name of the copy converted.
    QTest::addColumn<QString>("copyName");

    // The documents as the converter has written them since their values were
    // checked bit for bit against the raw samples.
    const QString flat = "multiple_sweeps_multiple_channels_0001-0009.h5";
    // Three rows share this digest under different file names, so the document's bytes must not
    // depend on the name of the input.
    const QByteArray flatSha256("3de8ddfa23f0f9a56bf6880480c075d1b9052b4d9b574dc8373fd39379723b62");
    QTest::newRow("flat, 9 sweeps") << flat << flatSha256 << flat;
    QTest::newRow("grouped, no coefficients") << "acquired_without_scaling_coeffs_0001.h5"
        << QByteArray("82ee8ee60b205958a51cba9c8c1b6921ff5a25117828eab48ec0bffa1c5d1005")
        << "acquired_without_scaling_coeffs_0001.h5";
    QTest::newRow("grouped, 30 kHz") << "30_kHz_sampling_rate_0p913_0001.h5"
        << QByteArray("df9c55f4af0494a6c320dfbdeff84bbca00f8cc598b95005018f3abcf9e96e52")
        << "30_kHz_sampling_rate_0p913_0001.h5";
    // Names that a Windows code page may not hold (an umlaut in a Japanese
    // one, kanji in a Western one): opened by their Unicode names all the same.
    QTest::newRow("named with an umlaut") << flat << flatSha256 << QString::fromUtf8("Messung ü 1.h5");
    QTest::newRow("named in kanji") << flat << flatSha256 << QString::fromUtf8("記録.h5");
}

void TestConversionEngine::realRecordingsAreByteIdentical()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, sha256);
    QFETCH(QString, copyName);
    // The library gets file names in UTF-8.
    if (FileNameBytes::encode(copyName) != copyName.toUtf8())
        QSKIP("file names are not UTF-8 in this locale");

    const QString input = workDir->filePath(copyName);
    QVERIFY(QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + name, input));
    QStringList log;
    ConversionEngine engine;
    engine.setLogSink([&log](const LogEntry &entry) { log.append(entry.text); });
    // With no output given, the document goes to the path that DocumentPaths::besideInput() works
    // out, where the digest is taken below.
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    QCOMPARE(log.first(), "Reading file: " + copyName);
    QCOMPARE(log.last(), QString("Successfully converted file to new Stelvar file"));
    QCOMPARE(sha256Of(DocumentPaths::besideInput(input)), sha256);
}

void TestConversionEngine::failureLeavesTheOlderDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ConversionOutcome>("outcome");

    QTest::newRow("not HDF5") << "text" << ConversionOutcome::Failed;
    QTest::newRow("header unreadable") << "noversion" << ConversionOutcome::Failed;
    QTest::newRow("no readable sweep") << "nosweep" << ConversionOutcome::Failed;
    QTest::newRow("write failure") << "full" << ConversionOutcome::Failed;
    QTest::newRow("cancelled") << "cancel" << ConversionOutcome::Cancelled;
    QTest::newRow("output leads to the input") << "self" << ConversionOutcome::Failed;
}

// Whatever ends a conversion early, the older document keeps its bytes and
// the folder holds nothing new: no empty document, no temporary file.
void TestConversionEngine::failureLeavesTheOlderDocument()
{
    // Each kind prepares an input and something already standing at the output path. The last
    // branch below serves "full", "cancel" and "self", which need a readable recording with enough
    // samples to be interrupted or refused.
    QFETCH(QString, kind);
    QFETCH(ConversionOutcome, outcome);

    const QString input = workDir->filePath("run1.h5");
    QString output = workDir->filePath("run1.stlv");
    if (kind == "text") {
        QFile text(input);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an HDF5 file\n");
    } else if (kind == "noversion") {
        Hdf5Fixture file(input);
        file.doubles("/header/AcquisitionSampleRate", {1, 1}, {10000.0});
    } else if (kind == "nosweep") {
        SampleRecording::oneChannel({{1, 2}, {3, 4}}, {true, true}).write(input);
    } else {
        SampleRecording::oneChannel({rampOf(300000), rampOf(300000)}).write(input);
    }
    const QByteArray older("an older document, to be kept");
    if (kind == "self") {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, which the system does not follow");
#endif
        // The output is a link to the input itself: writing through it would destroy the recording
        // being read. The checks at the end want the input's bytes unchanged and the link still a
        // link.
        output = workDir->filePath("link.stlv");
        QVERIFY(QFile::link(input, output));
    } else {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    const QByteArray inputBytes = contentsOf(input);
    // Hidden and system entries are listed so that a dot-named temporary file or a dangling link
    // is noticed too. The listing is taken after the set-up and sorted by name, so it can be
    // compared directly with the one made afterwards.
    const QStringList before = QDir(workDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    ConversionEngine engine;
    QStringList log;
    engine.setLogSink([&log](const LogEntry &entry) { log.append(entry.text); });
    // Cancels from inside the progress callback, while convert() is still running, so the engine
    // has to accept cancel() at that point.
    if (kind == "cancel")
        engine.setProgressSink([&engine](qint64, qint64) { engine.cancel(); });
    ConversionOutcome result;
    {
        // The limit object lives only in this block, around the conversion, so it is gone before
        // the checks run. Only the "full" row needs it to take hold, and that row is skipped where
        // it does not.
        const FileSizeLimit limit(kind == "full" ? 100000 : -1);
        if (kind == "full" && !limit.isSet())
            QSKIP("needs a file-size limit");
        result = engine.convert({input, output}).outcome;
    }
    QCOMPARE(result, outcome);
    QVERIFY(!log.contains("Successfully converted file to new Stelvar file"));
    QCOMPARE(QDir(workDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    QCOMPARE(contentsOf(input), inputBytes);
    if (kind == "self")
        QVERIFY(QFileInfo(output).isSymLink());
    else
        QCOMPARE(contentsOf(output), older);
}

void TestConversionEngine::convertsBitExactly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("short sweeps") << "short";
    QTest::newRow("sweeps of different lengths") << "lengths";
    QTest::newRow("one sweep of many blocks") << "long";
    QTest::newRow("deflated chunks of every channel") << "chunks";
    QTest::newRow("deflated chunks of one channel") << "channelChunks";
    QTest::newRow("2 million rows, 2 of them channels") << "rows";
    QTest::newRow("channels sharing their scaling") << "shared";
    QTest::newRow("more sweeps than stay open from planning") << "many";
}

// Every block lands at its place: the document is the one worked out byte by
// byte, apart from the writer, from values worked out sample by sample.
void TestConversionEngine::convertsBitExactly()
{
    QFETCH(QString, kind);
    SampleRecording recording = twoChannelRecording();
    if (kind == "short") {
        recording.sweeps = {sweepOf(2, 5, 1), sweepOf(2, 3, 2)};
    } else if (kind == "lengths") {
        recording.sweeps = {sweepOf(2, 1000, 1), sweepOf(2, 1, 2), sweepOf(2, 400000, 3)};
    } else if (kind == "long") {
        recording.sweeps = {sweepOf(2, 1500000, 4)};
    } else if (kind == "chunks") {
        // 300001 is 15 * 20000 + 1, so the last chunk holds a single scan. A sweep without chunks
        // follows, to cover the change from one layout to the other.
        recording.sweeps = {chunkedSweepOf(2, 300001, 5, {2, 20000}), sweepOf(2, 7, 6)};
    } else if (kind == "channelChunks") {
        // Each channel has its own chunks here, so one span of scans has to be gathered from two
        // of them. 300001 scans take five chunks, the last with 37857 scans in use.
        recording.sweeps = {chunkedSweepOf(2, 300001, 7, {1, 65536})};
    } else if (kind == "rows") {
        // Only 2 of the 2000000 rows are channels and there are just 2 scans, so the row count
        // must not be taken for the channel count.
        recording.sweeps = {sweepOf(2, 2, 8, 2000000)};
    } else if (kind == "many") {
        // The sweeps have 50 to 119 scans, all different, so one sweep read in place of another
        // also differs in length. The count of 70 has to stay above the number of sweeps kept
        // open, or this row no longer tests reopening.
        for (int s = 0; s < 70; ++s)
            recording.sweeps.append(sweepOf(2, 50 + s, 10 + s));
    } else {
        // The first two channels agree in unit, scale and coefficients, while the third differs in
        // unit and coefficients, so shared scaling must not spread to it. Being the final else,
        // this branch also catches a misspelt kind.
        recording.names = QStringList{"A", "B", "C"};
        recording.units = QStringList{"V", "V", "mV"};
        recording.scales = {0.5, 0.5, 0.5};
        recording.coefficients = {{0.0, 1.0}, {0.0, 1.0}, {1.0, 1.0}};
        recording.sweeps = {sweepOf(3, 70000, 9)};
    }
    const QString input = workDir->filePath("run.h5");
    recording.write(input);
    QList<int> all;
    for (int s = 0; s < recording.sweeps.size(); ++s)
        all.append(s);
    const QByteArray expected = recording.expectedDocument(all.toVector());
    // Without this, an expected document that came out empty would match an output file that does
    // not exist.
    QVERIFY(!expected.isEmpty());

    ConversionEngine engine;
    QStringList log;
    engine.setLogSink([&log](const LogEntry &entry) { log.append(entry.text); });
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    // Exactly three lines: reading, writing and success. Any warning or error about a sweep would
    // add a line and fail here.
    QCOMPARE(log.size(), 3);
    QVERIFY(log.at(1).startsWith("Wrote " + DocumentPaths::besideInput(input) + ": "));
    QVERIFY(contentsOf(DocumentPaths::besideInput(input)) == expected);
}

void TestConversionEngine::sweepFailingPartWayLeavesNothing_data()
{
    QTest::addColumn<int>("spoiled");
    QTest::newRow("in the middle") << 1;
    QTest::newRow("at the end") << 2;
}

// A chunk that cannot be decoded fails its sweep after earlier blocks of it
// were written: they must not remain, so the document is the one made
// without that sweep.
void TestConversionEngine::sweepFailingPartWayLeavesNothing()
{
    QFETCH(int, spoiled);
    SampleRecording recording = twoChannelRecording();
    recording.sweeps = {sweepOf(2, 300, 1), sweepOf(2, 200, 2), sweepOf(2, 100, 3)};
    // The spoiled sweep has 30 chunks of 20000 scans. Scan 400000 opens the chunk at index 20, so
    // twenty good chunks come before the damage.
    recording.sweeps[spoiled] = chunkedSweepOf(2, 600000, 4, {2, 20000});
    const QString input = workDir->filePath("run.h5");
    recording.write(input);
    // Sweep names count from 1 and are padded to four digits: index 1 gives sweep_0002.
    const QByteArray sweepName = QString("sweep_%1").arg(spoiled + 1, 4, 10, QChar('0')).toUtf8();
    QVERIFY(spoilChunk(input, "/" + sweepName + "/analogScans", 400000));
    QVector<int> kept{0, 1, 2};
    // Removes by position, which equals the value here because the list is still 0, 1, 2; spoiling
    // 1 leaves 0 and 2. The expected bytes come from the recording in memory, which the damage to
    // the file does not touch.
    kept.remove(spoiled);
    const QByteArray expected = recording.expectedDocument(kept);

    ConversionEngine engine;
    QStringList log;
    engine.setLogSink([&log](const LogEntry &entry) { log.append(entry.text); });
    QVector<qint64> done;
    engine.setProgressSink([&done](qint64 value, qint64) { done.append(value); });
    // One unreadable sweep does not fail the conversion as long as others can be read; it is
    // reported in the log only.
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    const int line = log.indexOf("Error: problem reading WaveSurfer sweep named : " + sweepName);
    // A missing line gives -1 and fails here. The bound of 2 leaves room for the opening line and
    // for the error with the cause, which must come directly before this one, and keeps the lookup
    // below in range.
    QVERIFY2(line >= 2, qPrintable(log.join('\n')));
    QVERIFY(log.at(line - 1).startsWith("Error"));
    QVERIFY(contentsOf(DocumentPaths::besideInput(input)) == expected);
    // Blocks of the spoiled sweep were written before it failed.
    QVERIFY(done.size() > 4);
}

void TestConversionEngine::progressReachesItsTotal()
{
    const QString input = workDir->filePath("ramp.h5");
    SampleRecording::oneChannel({rampOf(3000000), rampOf(10), rampOf(2000000)}).write(input);

    QVector<QPair<qint64, qint64>> reports;
    ConversionEngine engine;
    engine.setProgressSink([&reports](qint64 done, qint64 total) { reports.append({done, total}); });
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    // Bytes of raw samples, reported block after block within each sweep.
    QCOMPARE(reports.first().second, qint64(2 * (3000000 + 10 + 2000000)));
    QVERIFY(reports.size() > 10);
    for (int i = 1; i < reports.size(); ++i) {
        QVERIFY(reports.at(i).first >= reports.at(i - 1).first);
        QCOMPARE(reports.at(i).second, reports.first().second);
    }
    QCOMPARE(reports.last().first, reports.last().second);
}

void TestConversionEngine::cancelEndsWithoutADocument()
{
    const QString input = workDir->filePath("long.h5");
    SampleRecording::oneChannel({rampOf(8000000)}).write(input);

    ConversionEngine engine;
    // Counts from -1 so that the report that triggers the cancel brings it to 0; each later report
    // adds one. The value is then the number of reports that came after cancel().
    int reportsAfterCancel = -1;
    qint64 doneAtCancel = -1;
    qint64 total = 0;
    engine.setProgressSink([&](qint64 done, qint64 all) {
        if (reportsAfterCancel < 0) {
            engine.cancel();
            doneAtCancel = done;
            total = all;
        }
        ++reportsAfterCancel;
    });
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Cancelled);
    QVERIFY(!QFileInfo::exists(DocumentPaths::besideInput(input)));
    // In the middle of the one sweep, and honoured within one block of work.
    QVERIFY(doneAtCancel > 0 && doneAtCancel < total / 4);
    QVERIFY(reportsAfterCancel <= 1);

    engine.setProgressSink(nullptr);
    // The same engine must convert again after being cancelled: the earlier request may not carry
    // over into a new run.
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
}

// The deflate filter that workers install decodes well-formed chunks to the
// very bytes of the library's own filter: the same, exact document.
void TestConversionEngine::boundedInflationConvertsAlike()
{
    SampleRecording recording = twoChannelRecording();
    recording.sweeps = {chunkedSweepOf(2, 300001, 11, {2, 20000}), chunkedSweepOf(2, 70000, 12, {1, 65536})};
    const QString input = workDir->filePath("deflated.h5");
    recording.write(input);
    const QString output = DocumentPaths::besideInput(input);

    ConversionEngine engine;
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    // Read before the filter is replaced, since the second conversion writes to the same path and
    // the replacement lasts for the rest of the process.
    const QByteArray byLibrary = contentsOf(output);
    QVERIFY(BoundedDeflate::install());
    QCOMPARE(engine.convert({input}).outcome, ConversionOutcome::Converted);
    QVERIFY(contentsOf(output) == byLibrary);
    // Comparing with the independently computed document keeps two equal but wrong conversions
    // from passing.
    QVERIFY(byLibrary == recording.expectedDocument({0, 1}));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestConversionEngine)
#include "tst_conversionEngine.moc"
