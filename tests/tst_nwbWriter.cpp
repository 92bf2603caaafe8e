/*
 * Synthetic recordings are written through NwbWriter and the resulting files are checked from
 * outside: by the NWB tools, by a Python read-back, by digest, and by the error text when a write
 * is refused. Samples and line bits are computed from sweep, channel and scan, so what went in can
 * be worked out again without storing it. content() describes a recording, write() opens a file
 * and hands its descriptor to writeTo(), which feeds the writer in the order it needs: begin, each
 * sweep's blocks, finish. writeExpectedValues() then recomputes the same samples with a separate
 * scaling for the comparison. Where the NWB tools are absent, the tests that depend on them skip
 * or leave out that part.
 */
#include "FileSizeLimit.h"
#include "NwbTools.h"
#include "ReferenceScaling.h"
#include "document/NwbWriter.h"
#include "platform/Sandbox.h"
#include "document/SampleScaling.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <hdf5.h>
#ifdef Q_OS_LINUX
#include <sys/wait.h>
#include <unistd.h>
#endif

// QVector<NwbChannel> can be a test data column only when its element type is known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(NwbChannel)

// NWB files written from small contents are checked by the field's own
// validator and best-practice checker, and read back with its reference
// reader, against values worked out apart from the writer.

namespace {

// Tests look for a "check" program in this folder before they rely on it.
const QString nwbTools = NwbTools::folder();
using NwbTools::digest;

QString runTool(const QString &program, const QStringList &arguments)
{
    return NwbTools::run(program, arguments);
}
// Feeds that end inside chunks and cross their edges.
const qint64 blockScans = 100003;

NwbChannel channel(const QString &name, const QString &unit, double scale, const QVector<double> &coefficients,
                   bool hasCoefficients = true)
{
    NwbChannel c;
    c.name = name;
    c.unit = unit;
    c.scale = scale;
    c.coefficients = coefficients;
    c.hasCoefficients = hasCoefficients;
    return c;
}

// The low 16 bits are kept and read as signed: channel 0 of sweep 0 gives 7919 at scan 1, and at
// scan 5 gives 39595, which becomes -25941. Because 7919 is odd, 65536 consecutive scans pass
// through every 16-bit value once, so a long sweep exercises the scaling over its full input
// range, both signs included.
qint16 rawSample(int sweep, int channel, qint64 scan)
{
    return qint16(quint16((scan * 7919 + channel * 104729 + sweep * 31) & 0xffff));
}

// Dividing by 7 holds the bits steady for seven scans at a time, so lines show short runs and not
// a new value at each scan. The product is taken in 64 bits and cut to 32 only after the shift.
// Sweep 1 at scan 0 gives what sweep 0 gives at scan 7.
quint32 lineBits(int sweep, qint64 scan)
{
    return quint32((scan / 7 + sweep) * 2654435761u >> 7);
}

// Dates are fixed, not taken from the clock, because sameBytesEveryTime() compares whole files.
// The session start carries an offset of 3600 seconds, so 14:30:02.250 there is 13:30:02.250 UTC.
// Sweeps are numbered from 1 while the writer's calls take an index from 0.
NwbContent content(const QVector<NwbChannel> &channels, const QStringList &lines, int sweeps, qint64 scans)
{
    NwbContent c;
    c.identifier = QStringLiteral("test-recording");
    c.sessionStart = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 2, 250), Qt::OffsetFromUTC, 3600);
    c.fileCreated = QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::UTC);
    c.waveSurferVersion = QStringLiteral("1.0.2");
    c.sampleRate = 20000;
    c.channels = channels;
    c.digitalLines = lines;
    for (int s = 0; s < sweeps; ++s)
        c.sweeps.append({s + 1, 2.5 * s, scans});
    return c;
}

// Writes content through descriptor, dropping sweep lost part-way; the
// writer's error, or nothing.
QString writeTo(int descriptor, const NwbContent &content, int threads, int lost = -1)
{
    NwbWriter writer(threads);
    bool ok = writer.begin(descriptor, content);
    std::vector<qint16> raw;
    std::vector<double> values;
    std::vector<quint32> bits;
    // Every loop tests ok, so the first refused call ends the feeding and the code below sees the
    // writer just as the failure left it.
    for (int s = 0; ok && s < content.sweeps.size(); ++s) {
        ok = writer.beginSweep(s);
        const qint64 scans = content.sweeps.at(s).scans;
        for (qint64 first = 0; ok && first < scans; first += blockScans) {
            // The last block is shorter: 250000 scans go in as 100003, 100003 and 49994.
            const int count = int(qMin(blockScans, scans - first));
            // A lost sweep stops after its first block, so it has data in the file when it is
            // dropped. That needs more than blockScans scans; a shorter sweep would be written
            // whole and then dropped.
            if (s == lost && first > 0)
                break;
            for (int c = 0; ok && c < content.channels.size(); ++c) {
                const NwbChannel &ch = content.channels.at(c);
                raw.resize(size_t(count));
                for (int k = 0; k < count; ++k)
                    raw[size_t(k)] = rawSample(s, c, first + k);
                // The channel decides which call it is fed through: raw samples go in as they are,
                // other channels are scaled here first and go in as doubles. Expected values do
                // not come from this scaling.
                if (ch.storesRaw()) {
                    ok = writer.writeSamples(c, raw.data(), count);
                } else {
                    values.resize(size_t(count));
                    SampleScaling::scaleSamples(raw.data(), count, ch.scale, ch.coefficients, values.data());
                    ok = writer.writeValues(c, values.data(), count);
                }
            }
            // Lines follow the analog channels of the same block, one 32-bit word for each scan
            // with line n in bit n.
            if (ok && !content.digitalLines.isEmpty()) {
                bits.resize(size_t(count));
                for (int k = 0; k < count; ++k)
                    bits[size_t(k)] = lineBits(s, first + k);
                ok = writer.writeLines(bits.data(), count);
            }
        }
        if (ok)
            ok = s == lost ? writer.dropSweep() : writer.endSweep();
    }
    if (ok)
        ok = writer.finish();
    // A failed writer stays failed, with the first failure's reason.
    if (!ok && (writer.finish() || writer.beginSweep(0)))
        return QStringLiteral("a call succeeded after a failure");
    // An empty string means success, so callers compare the result with QString().
    return ok ? QString() : writer.error();
}

// Truncating first means a file left by an earlier run adds nothing to the result. The descriptor
// stays open until writeTo() has returned, and with it the writer that uses it has been destroyed.
QString write(const QString &path, const NwbContent &content, int threads, int lost = -1)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        return QStringLiteral("no file");
    const QString error = writeTo(descriptor, content, threads, lost);
    ::close(descriptor);
    return error;
}

// Sweep 1 of channel Vm becomes "sweep_0001_Vm". The expected files bear these names, so the
// read-back can match them to the series.
QString seriesName(const NwbSweep &sweep, const QString &name)
{
    return QStringLiteral("sweep_%1_%2").arg(sweep.number, 4, 10, QChar('0')).arg(name);
}

// The file is bare doubles in the machine's own byte order, with no header. A failed QVERIFY here
// marks the test as failed but returns only from this helper; the caller carries on.
void writeExpected(const QString &dir, const QString &name, const std::vector<double> &values)
{
    QFile file(dir + "/" + name + ".f64");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(values.data()), qint64(values.size() * sizeof(double)));
}

// Each series' values as a Stelvar document holds them, from the reference
// scaling rather than the code that fed the writer.
void writeExpectedValues(const QString &dir, const NwbContent &content, int lost)
{
    for (int s = 0; s < content.sweeps.size(); ++s) {
        // A dropped sweep gets no expected files, and its number is left out of the list given to
        // the read-back too.
        if (s == lost)
            continue;
        const NwbSweep &sweep = content.sweeps.at(s);
        // One buffer serves all channels and lines of the sweep; each pass overwrites it fully,
        // since they all have sweep.scans values.
        std::vector<double> values(size_t(sweep.scans));
        for (int c = 0; c < content.channels.size(); ++c) {
            const NwbChannel &ch = content.channels.at(c);
            for (qint64 k = 0; k < sweep.scans; ++k)
                values[size_t(k)] = ReferenceScaling::value(rawSample(s, c, k), ch.coefficients, ch.scale);
            writeExpected(dir, seriesName(sweep, ch.name), values);
        }
        // Each line's bit is moved to the lowest place and masked, giving 0.0 or 1.0.
        for (int line = 0; line < content.digitalLines.size(); ++line) {
            for (qint64 k = 0; k < sweep.scans; ++k)
                values[size_t(k)] = (lineBits(s, k) >> line) & 1u;
            writeExpected(dir, seriesName(sweep, content.digitalLines.at(line)), values);
        }
    }
}

} // namespace

// Qt Test calls init() before each test function and data row, and each slot ending in _data
// supplies the rows for the slot of the same name. All tests share one temporary folder, so file
// names must differ between tests and rows.
class TestNwbWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checkedAndReadBack_data();
    void checkedAndReadBack();
    void sameBytesEveryTime();
    void metadataFile_data();
    void metadataFile();
    void confinedWriterKeepsToItsDescriptor();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();

private:
    QTemporaryDir dir;
};

// The metadata file is read everywhere; the writer needs positioned writes
// through a descriptor, which the Windows build does not have yet.
void TestNwbWriter::init()
{
#ifdef Q_OS_WIN
    // The name is compared because init() runs ahead of all the tests; a skip here keeps the test
    // body from running.
    if (QString(QTest::currentTestFunction()) != "metadataFile")
        QSKIP("writing NWB through a descriptor is not built for Windows yet");
#endif
}

// The column lost is a sweep index, with -1 for none. The chunk row uses 600000 scans so that both
// chunk sizes leave a partial last chunk: one full chunk of 524288 raw samples, or four of 131072
// doubles, with 75712 left over either way.
void TestNwbWriter::checkedAndReadBack_data()
{
    QTest::addColumn<QVector<NwbChannel>>("channels");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<qint64>("scans");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("level");

    const NwbChannel linear = channel("Vm", "mV", 10, {0.5, 2.0});
    const NwbChannel cubic = channel("Im", "pA", 0.5, {-0.0123, 3.05e-4, 1.1e-9, -7.0e-14});
    // The flag says that these coefficients were not in the recording, though values are still
    // given for it.
    const NwbChannel bare = channel("Raw", "V", 3276.8, {0.0, 1.0}, false);
    QTest::newRow("linear") << QVector<NwbChannel>{linear} << QStringList() << 1 << qint64(1000) << -1 << 4;
    QTest::newRow("cubic") << QVector<NwbChannel>{cubic} << QStringList() << 1 << qint64(1000) << -1 << 4;
    QTest::newRow("no coefficients") << QVector<NwbChannel>{bare} << QStringList() << 1 << qint64(1000) << -1 << 4;
    // Past a chunk of either type: 2^19 raw samples, 2^17 doubles.
    QTest::newRow("several sweeps, several chunks")
        << QVector<NwbChannel>{linear, cubic} << QStringList() << 3 << qint64(600000) << -1 << 6;
    QTest::newRow("uncompressed") << QVector<NwbChannel>{linear, cubic} << QStringList() << 2 << qint64(300000)
                                  << -1 << -1;
    QTest::newRow("digital lines") << QVector<NwbChannel>{linear} << QStringList{"Trigger", "Shutter", "Odour"} << 2
                                   << qint64(50000) << -1 << 4;
    // Index 1 is the middle of three sweeps, so a kept sweep follows the dropped one. 100003 of
    // its 250000 scans are written before the drop.
    QTest::newRow("lost sweep") << QVector<NwbChannel>{linear, cubic} << QStringList{"Trigger"} << 3
                                << qint64(250000) << 1 << 4;
}

void TestNwbWriter::checkedAndReadBack()
{
    QFETCH(QVector<NwbChannel>, channels);
    QFETCH(QStringList, lines);
    QFETCH(int, sweeps);
    QFETCH(qint64, scans);
    QFETCH(int, lost);
    QFETCH(int, level);
    NwbContent c = content(channels, lines, sweeps, scans);
    c.compressionLevel = level;
    const QString path = dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".nwb");
    // Writing comes before the look for the tools, so a writer error fails the test even where the
    // file cannot be checked.
    QCOMPARE(write(path, c, 2, lost), QString());
    if (!QFileInfo::exists(nwbTools + "/check"))
        QSKIP("the NWB tools are not at hand: the file was written but not checked");
    const QString expected = dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(expected));
    writeExpectedValues(expected, c, lost);
    // Numbers, not indexes, go to the read-back: three sweeps with index 1 lost give "1,3".
    QStringList numbers;
    for (int s = 0; s < sweeps; ++s) {
        if (s != lost)
            numbers << QString::number(c.sweeps.at(s).number);
    }
    // The validity check comes first; the values are compared only for a file that passes it. Both
    // runs must return an empty string.
    QCOMPARE(runTool(nwbTools + "/check", {path}), QString());
    QCOMPARE(runTool("/usr/bin/python3", {QStringLiteral(STELVAR_TEST_DATA_DIR "/nwb_readback.py"), path, expected, numbers.join(',')}),
             QString());
}

// Parallel compression changes no byte, nor does a second run.
void TestNwbWriter::sameBytesEveryTime()
{
    // 300000 scans make more than two chunks of 131072 doubles, so there can be several chunks in
    // work at once.
    NwbContent c = content({channel("Vm", "mV", 10, {0.5, 2.0}), channel("Im", "pA", 0.5, {0.1, 0.2, 0.3})},
                           {"Trigger"}, 2, 300000);
    const QString first = dir.filePath("first.nwb");
    const QString second = dir.filePath("second.nwb");
    QCOMPARE(write(first, c, 2), QString());
    // The thread counts differ, 2 and then 0, so one comparison covers both a repeated run and a
    // different order of work.
    QCOMPARE(write(second, c, 0), QString());
    // Without this, two digests that both came back empty would compare as equal.
    QVERIFY(!digest(first).isEmpty());
    QCOMPARE(digest(second), digest(first));
}

// The error column holds a fragment of the expected reason; an empty one marks the row that must
// be accepted. Each refused row has a single fault, so the fragment shows which rule refused it.
void TestNwbWriter::metadataFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("complete") << QByteArray(R"({"session_description": "Whole-cell recordings of CA1 cells",
        "experimenter": ["Doe, Jane"], "lab": "Synapse lab", "institution": "University of Somewhere",
        "keywords": ["hippocampus", "patch clamp"],
        "subject": {"subject_id": "m12", "species": "Mus musculus", "sex": "F", "age": "P90D"}})") << QString();
    QTest::newRow("not JSON") << QByteArray("{\"lab\": ") << "it is not JSON";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "one JSON object";
    QTest::newRow("unknown key") << QByteArray(R"({"experimenters": ["Doe, Jane"]})") << "unknown key \"experimenters\"";
    QTest::newRow("number for text") << QByteArray(R"({"lab": 3})") << "\"lab\" must be a text";
    QTest::newRow("keyword not text") << QByteArray(R"({"keywords": ["a", 2]})") << "\"keywords\" must be";
    QTest::newRow("subject without species") << QByteArray(R"({"subject": {"subject_id": "m1"}})")
                                             << "must give the \"species\"";
    QTest::newRow("common name") << QByteArray(R"({"subject": {"species": "mouse"}})") << "Latin name";
    QTest::newRow("sex spelt out") << QByteArray(R"({"subject": {"species": "Mus musculus", "sex": "female"}})")
                                   << "the sex \"female\"";
    QTest::newRow("age in words") << QByteArray(R"({"subject": {"species": "Mus musculus", "age": "90 days"}})")
                                  << "ISO 8601 duration";
}

// A metadata file is read whole or refused with the reason; one read whole
// makes a file the archive's checker has no violation to report on.
void TestNwbWriter::metadataFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    NwbMetadata metadata;
    const QString refused = metadata.read(json);
    if (!error.isEmpty()) {
        QVERIFY2(refused.contains(error), qPrintable(refused));
        // A refusal must leave lab empty, even in the row where the faulty key is "lab" itself.
        QCOMPARE(metadata.lab, QString());
        return;
    }
    QCOMPARE(refused, QString());
    QCOMPARE(metadata.experimenters, QStringList{"Doe, Jane"});
    QCOMPARE(metadata.species, QString("Mus musculus"));
    // The file is kept small, one channel of 100 scans, since only its metadata matters here.
    NwbContent c = content({channel("Vm", "mV", 10, {0.5, 2.0})}, {}, 1, 100);
    c.metadata = metadata;
    const QString path = dir.filePath("metadata.nwb");
    QCOMPARE(write(path, c, 0), QString());
    if (!QFileInfo::exists(nwbTools + "/check"))
        QSKIP("the NWB tools are not at hand: the file was written but not checked");
    // The report itself is needed here, even when the check succeeds, so the process is run
    // directly. Merging the channels catches a finding on either output stream.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(nwbTools + "/check", {path});
    QVERIFY(check.waitForFinished(300000));
    const QString report = QString::fromUtf8(check.readAll());
    QVERIFY2(check.exitCode() == 0, qPrintable(report));
    // An exit code of 0 is not enough: none of these check names may appear in the report, which
    // shows that the metadata reached the file.
    for (const char *missing : {"check_experimenter_exists", "check_institution", "check_keywords",
                                "check_subject_exists", "check_subject_sex", "check_subject_age"})
        QVERIFY2(!report.contains(missing), qPrintable(report));
}

// A confined child writes its NWB file through the descriptor it was given
// and can create no other file.
void TestNwbWriter::confinedWriterKeepsToItsDescriptor()
{
#ifdef Q_OS_LINUX
    if (!Sandbox::available())
        QSKIP("this build has no sandbox");
    const QString path = dir.filePath("confined.nwb");
    const QString elsewhere = dir.filePath("elsewhere.txt");
    // Opened before the fork, so the child inherits it and needs no path once it is confined.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    QVERIFY(descriptor >= 0);
    // The filter and the content are prepared in the parent, leaving the child only to load the
    // filter and write.
    const QByteArray filter = Sandbox::compileFilter();
    const NwbContent c = content({channel("Vm", "mV", 10, {0.5, 2.0})}, {}, 1, 200000);
    const pid_t child = fork();
    if (child == 0) {
        // The writer is constructed before the confinement, while begin() and all that follows run
        // under it.
        NwbWriter writer(2);
        if (!Sandbox::closeFileSystem().isEmpty() || !Sandbox::loadFilter(filter).isEmpty())
            _exit(10);
        std::vector<qint16> raw(200000, 5);
        const bool written = writer.begin(descriptor, c) && writer.beginSweep(0)
                && writer.writeSamples(0, raw.data(), qint64(raw.size())) && writer.endSweep() && writer.finish();
        // The attempt must run and fail for the file system's refusal.
        errno = 0;
        const int other = ::open(QFile::encodeName(elsewhere).constData(), O_WRONLY | O_CREAT, 0644);
        const bool refused = other < 0 && (errno == EACCES || errno == EPERM);
        // The exit code tells the parent what went wrong: 10 for confinement that could not be set
        // up, 11 for a failed write, 12 for an open that was not refused as expected. _exit() ends
        // the child without running exit handlers or flushing output buffers copied from the
        // parent.
        _exit(written ? (refused ? 0 : 12) : 11);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    ::close(descriptor);
    // A child killed by a signal has no exit status to read, so this must hold before the code is
    // compared.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // Looked at from the parent, which is not confined, so the answer does not rest on what the
    // child reported.
    QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(QFileInfo(path).size() > 0);
    if (QFileInfo::exists(nwbTools + "/check"))
        QCOMPARE(runTool(nwbTools + "/check", {path}), QString());
#else
    QSKIP("only Linux confines its workers");
#endif
}

// A room of -1 means that no size limit is needed. The reasons are built from the error numbers:
// EFBIG for growing past the limit, EBADF for writing to a descriptor opened for reading.
void TestNwbWriter::failedWriteSaysWhy_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QString>("reason");
    // Past the file's first megabyte, with chunks being compressed.
    QTest::newRow("full disk part-way") << false << qint64(1500000) << qt_error_string(EFBIG);
    QTest::newRow("descriptor open for reading only") << true << qint64(-1) << qt_error_string(EBADF);
}

// A write the system refuses, at the start or part-way through the samples,
// fails the writer with the system's reason, whatever its threads still hold.
void TestNwbWriter::failedWriteSaysWhy()
{
    QFETCH(bool, readOnly);
    QFETCH(qint64, room);
    QFETCH(QString, reason);
    const QString path = dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".nwb");
    // Creates the empty file, because the open below has no O_CREAT and in the first row must also
    // start from nothing.
    QFile(path).open(QIODevice::WriteOnly);
    const int descriptor = ::open(QFile::encodeName(path).constData(), readOnly ? O_RDONLY : O_RDWR);
    QVERIFY(descriptor >= 0);
    // The checks below return early when they fail; the guard closes the descriptor on those paths
    // too.
    const auto closed = qScopeGuard([descriptor] { ::close(descriptor); });
    const NwbContent c = content({channel("Vm", "mV", 10, {0.5, 2.0}), channel("Im", "pA", 0.5, {0.1, 0.2, 0.3})},
                                 {"Trigger"}, 3, 300000);
    QString error;
    {
        // The limit's scope is just the write, so the checks and test output after this block do
        // not run under it.
        const FileSizeLimit limit(room);
        if (room > 0 && !limit.isSet())
            QSKIP("needs a file-size limit");
        error = writeTo(descriptor, c, 2);
    }
    // The message has a fixed start and ends with the system's reason in brackets; what stands
    // between them is not checked.
    QVERIFY2(error.startsWith("the NWB file could not be written: "), qPrintable(error));
    QVERIFY2(error.endsWith(" (" + reason + ")"), qPrintable(error));
    // The write ran up to the limit before it failed.
    if (room > 0)
        QCOMPARE(QFileInfo(path).size(), room);
    // Nothing is left open in the library, half closed, to fail when the process ends.
    QCOMPARE(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), ssize_t(0));
}

QTEST_GUILESS_MAIN(TestNwbWriter)
#include "tst_nwbWriter.moc"
