#include "Hdf5Fixture.h"
#include "TestRecordings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int patience = 120000;

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QStringList &arguments, const QString &workingDir = QString())
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(STELVAR_CONVERT_PROGRAM, arguments);
    Result result;
    if (!process.waitForFinished(patience))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void copy(const QString &dataName, const QString &target)
{
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + dataName, target);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below dir, as paths relative to it.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dir).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Log output cut into each file's lines.
QList<QStringList> blocks(const QByteArray &out)
{
    QList<QStringList> result;
    QStringList block;
    for (const QString &line : QString::fromUtf8(out).split('\n')) {
        if (line == "------") {
            result.append(block);
            block.clear();
        } else if (!line.isEmpty()) {
            block.append(line);
        }
    }
    return result;
}

}

class TestStelvarConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void folderWithSeveralJobs();
    void skipExistingResumes();
    void jsonParses();
    void gnuParallelRecipe();
    void terminationLeavesNothing_data();
    void terminationLeavesNothing();

private:
    QTemporaryDir dir;
    QString recordings;
};

// Good and broken files, in subfolders, plus a link back up that must not loop.
void TestStelvarConvert::initTestCase()
{
    QVERIFY(dir.isValid());
    recordings = dir.filePath("recordings");
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", recordings + "/a.h5");
    copy("30_kHz_sampling_rate_0p913_0001.h5", recordings + "/day1/b.h5");
    copy("acquired_without_scaling_coeffs_0001.h5", recordings + "/day1/cell2/c.h5");
    writeBytes(recordings + "/day1/broken.h5", "not a recording");
    writeBytes(recordings + "/day2/truncated.h5",
               contents(QString(STELVAR_TEST_DATA_DIR) + "/30_kHz_sampling_rate_0p913_0001.h5").left(40000));
    writeBytes(recordings + "/day2/notes.txt", "left alone");
    QVERIFY(QFile::link("..", recordings + "/day2/up"));
}

void TestStelvarConvert::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    const QString good = QString(STELVAR_TEST_DATA_DIR) + "/multiple_sweeps_multiple_channels_0001-0009.h5";
    QTest::newRow("converted") << QStringList({"-o", "out", good}) << 0;
    QTest::newRow("empty folder") << QStringList({"-o", "out", "."}) << 0;
    QTest::newRow("one failed") << QStringList({"-o", "out", good, QString(STELVAR_TEST_DATA_DIR) + "/NOTICE.txt"}) << 1;
    QTest::newRow("no such path") << QStringList({"-o", "out", "missing.h5"}) << 1;
    QTest::newRow("no path") << QStringList() << 2;
    QTest::newRow("unknown option") << QStringList({"--frobnicate", good}) << 2;
    QTest::newRow("jobs not a number") << QStringList({"-j", "two", good}) << 2;
    QTest::newRow("no jobs") << QStringList({"--jobs", "0", good}) << 2;
    QTest::newRow("option without value") << QStringList({good, "-o"}) << 2;
    QTest::newRow("help") << QStringList({"--help"}) << 0;
    QTest::newRow("version") << QStringList({"-v"}) << 0;
}

// Standard error is no terminal here: it stays empty unless the usage is wrong.
void TestStelvarConvert::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Result result = run(arguments, work.path());
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 2)
        QCOMPARE(result.err, QByteArray());
}

// Two jobs make the same documents as one, with every file's lines together,
// and the output folder mirrors the subfolders.
void TestStelvarConvert::folderWithSeveralJobs()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Result one = run({"-j", "1", "-o", out.filePath("one"), recordings});
    const Result two = run({"--jobs", "2", "--output-dir", out.filePath("two"), recordings});
    QCOMPARE(one.exitCode, 1);
    QCOMPARE(two.exitCode, 1);

    const QStringList documents{"a.stlv", "day1/b.stlv", "day1/cell2/c.stlv"};
    QCOMPARE(filesBelow(out.filePath("one")), documents);
    QCOMPARE(filesBelow(out.filePath("two")), documents);
    for (const QString &document : documents)
        QCOMPARE(contents(out.filePath("two/" + document)), contents(out.filePath("one/" + document)));

    // One job goes in name order.
    const QList<QStringList> inOrder = blocks(one.out);
    QCOMPARE(inOrder.size(), 5);
    const QStringList names{"a.h5", "b.h5", "broken.h5", "c.h5", "truncated.h5"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(inOrder.at(i).join('\n').contains(": " + names.at(i)), qPrintable(names.at(i)));
    // The documents' paths aside, each file's lines are the same.
    QList<QStringList> together = blocks(QByteArray(two.out).replace(out.filePath("two").toUtf8(),
                                                                     out.filePath("one").toUtf8()));
    std::sort(together.begin(), together.end());
    QList<QStringList> sorted = inOrder;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(together, sorted);
}

void TestStelvarConvert::skipExistingResumes()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString good = QString(STELVAR_TEST_DATA_DIR) + "/multiple_sweeps_multiple_channels_0001-0009.h5";
    const QString other = QString(STELVAR_TEST_DATA_DIR) + "/30_kHz_sampling_rate_0p913_0001.h5";
    writeBytes(out.filePath("multiple_sweeps_multiple_channels_0001-0009.stlv"), "kept as it is");

    const Result result = run({"--skip-existing", "-o", out.path(), good, other});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(contents(out.filePath("multiple_sweeps_multiple_channels_0001-0009.stlv")), QByteArray("kept as it is"));
    QVERIFY(QFile::exists(out.filePath("30_kHz_sampling_rate_0p913_0001.stlv")));
    QCOMPARE(blocks(result.out).size(), 1);
}

void TestStelvarConvert::jsonParses()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Result result = run({"--json", "-o", out.path(), recordings});
    QCOMPARE(result.exitCode, 1);
    QMap<QString, QJsonObject> byInput;
    for (const QByteArray &line : result.out.trimmed().split('\n')) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        byInput.insert(QFileInfo(object.value("input").toString()).fileName(), object);
    }
    QCOMPARE(byInput.keys(), QStringList({"a.h5", "b.h5", "broken.h5", "c.h5", "truncated.h5"}));

    const QJsonObject converted = byInput.value("a.h5");
    QCOMPARE(converted.value("output").toString(), out.filePath("a.stlv"));
    QCOMPARE(converted.value("ok").toBool(), true);
    QCOMPARE(converted.value("skipped").toBool(), false);
    QCOMPARE(converted.value("log").toArray().last().toString(), QString("Successfully converted file to new Stelvar file"));
    QCOMPARE(converted.value("channels").toInt(), 2);
    QCOMPARE(converted.value("sweeps").toInt(), 9);
    QVERIFY(converted.value("seconds").toDouble() > 0);
    QCOMPARE(byInput.value("broken.h5").value("ok").toBool(), false);
}

// The README's recipe for several machines, with this machine as the only host.
void TestStelvarConvert::gnuParallelRecipe()
{
    QVERIFY2(!QStandardPaths::findExecutable("parallel").isEmpty(), "GNU parallel is missing: run scripts/setup");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("archive/cell1/a.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("archive/cell2/b.h5"));

    QProcess shell;
    shell.setWorkingDirectory(work.path());
    shell.start("bash", {"-c", "find archive -name '*.h5' | parallel --sshlogin 2/: --joblog convert.log "
                               + QString(STELVAR_CONVERT_PROGRAM) + " --quiet --jobs 1 --skip-existing {}"});
    QVERIFY(shell.waitForFinished(patience));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput(), QByteArray());
    QVERIFY(QFile::exists(work.filePath("archive/cell1/a.stlv")));
    QVERIFY(QFile::exists(work.filePath("archive/cell2/b.stlv")));
    QCOMPARE(contents(work.filePath("convert.log")).count('\n'), 3);
}

void TestStelvarConvert::terminationLeavesNothing_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("toGroup");
    // A terminal's Ctrl+C reaches the workers too.
    QTest::newRow("Ctrl+C") << "INT" << true;
    QTest::newRow("SIGTERM") << "TERM" << false;
    QTest::newRow("SIGTERM to the group") << "TERM" << true;
}

// Stopped in the middle of a 200 MB recording: the file before it stays
// converted, nothing else appears, and the exit status says interrupted.
void TestStelvarConvert::terminationLeavesNothing()
{
    QFETCH(QString, signal);
    QFETCH(bool, toGroup);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("a_first.h5"));
    writeTwoChannelRecording(work.filePath("b_large.h5"), 50, 1000000);
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("c_last.h5"));

    // In a process group of its own, as a terminal's foreground job.
    QProcess process;
    process.start("setsid", {STELVAR_CONVERT_PROGRAM, "-j", "1", work.path()});
    QByteArray out;
    while (!out.contains("------") && process.waitForReadyRead(patience))
        out += process.readAllStandardOutput();
    QVERIFY(out.contains("------"));
    const QString pid = QString::number(process.processId());
    QCOMPARE(QProcess::execute("kill", {"-" + signal, "--", toGroup ? "-" + pid : pid}), 0);
    QVERIFY(process.waitForFinished(patience));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QVERIFY(!out.contains("unexpectedly"));
    QCOMPARE(filesBelow(work.path()), QStringList({"a_first.h5", "a_first.stlv", "b_large.h5", "c_last.h5"}));
}

QTEST_GUILESS_MAIN(TestStelvarConvert)
#include "tst_stelvarConvert.moc"
