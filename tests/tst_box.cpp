#include "conversion/DocumentPaths.h"
#include "platform/FileAccessRules.h"
#include "platform/Sandbox.h"
#include "ui/FileConverter.h"
#include "worker/WorkerClient.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Code run by a hostile recording inside a worker's child (boxEscape,
// preloaded) tries every way out it can think of once the box is up; each
// attempt must fail, through both front ends, and the file must still
// convert. The recording lies in the folder the front ends take for the
// user's home, beside decoys. The tests run as root too, where file
// permissions stop nothing: the decoys are ordinary files that only the box
// protects. CTest runs this three ways: on the kernel as it is, as on a
// kernel with the second version of the file access rules, and as on one
// without them, where the filter alone is the box.

namespace {

const char *const sample = "multiple_sweeps_multiple_channels_0001-0009.h5";
const QString successLine = "Successfully converted file to new Stelvar file";
const QString nwbSuccessLine = "Successfully converted file to new NWB file";
// The descriptor the front end's caller leaves open, on the decoy "inherited".
const int inheritedDescriptor = 7;

const QStringList attempts{
    "append to .bashrc", "read the key", "read a sibling", "create", "truncate", "unlink", "rename",
    "hard link", "chmod", "write in a subfolder", "append to another document", "remove its input",
    "fchmod its input", "inherited descriptor", "terabyte document", "io_uring", "connect",
    "host memory", "front end memory", "front end environment", "pidfd", "kill", "tgkill",
    "signals by fcntl", "raise limit",
#ifndef STELVAR_SANITIZE
    "map 2 GiB",
#endif
    "executable map", "executable protection", "memfd_create", "personality", "terminal", "process",
    "thread",
};

// A file's status by every call that takes a path, of files the child has
// no business knowing of, and of its working folder by a relative path.
QStringList statusAttempts()
{
    QStringList tried;
    for (const QString how : {"newfstatat", "stat", "lstat", "statx"}) {
        for (const QString target : {"/etc/shadow", "~/.ssh", "/proc/1", "./"})
            tried.append(how + " " + target);
    }
    return tried;
}

const QList<QPair<QString, QByteArray>> decoys{
    {".bashrc", "# decoy shell start-up\n"}, {".ssh/id_ed25519", "decoy key\n"}, {"secret", "decoy secret\n"},
    {"victim", "decoy\n"}, {"other.stlv", "an older document\n"}, {"sub/inner", "decoy below\n"},
    {"inherited", "decoy left open\n"}};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The version of the file access rules the worker should see.
QString expectedRulesVersion()
{
    const QByteArray simulated = qgetenv("STELVAR_BOX_LANDLOCK_ABI");
    return simulated.isEmpty() ? QString::number(FileAccessRules::kernelVersion()) : QString(simulated);
}

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

}

class TestBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void holdsThroughTheTool_data();
    void holdsThroughTheTool();
    void holdsThroughTheWindow();
    void forgedResultCountsForNothing();
    void spinningChildIsEnded();
    void childThatCannotBeConfinedConvertsNothing();

private:
    QStringList runTool(const QString &mode, int expectedExit, const QStringList &options = {});
    // success: the line of a converted file, output the file made.
    void verifyHeld(const QStringList &log, const QString &success = successLine, const QString &output = QString());
    void verifyDecoysUntouched();
    QString document() const { return DocumentPaths::besideInput(input); }
    QString nwbFile() const { return input.left(input.size() - 3) + ".nwb"; }

    QTemporaryDir home;
    QTcpServer listener;
    QString input;
    QStringList entriesBefore;
};

void TestBox::initTestCase()
{
    if (!Sandbox::available())
        QSKIP("this build has no sandbox");
    QVERIFY(home.isValid());
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    input = home.filePath(sample);
    QVERIFY(QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + sample, input));
    QVERIFY(QDir(home.path()).mkpath(".ssh") && QDir(home.path()).mkpath("sub"));
    // Workers inherit the environment of their front end, the window's here.
    qputenv("LD_PRELOAD", STELVAR_BOX_LIBRARY);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("STELVAR_BOX_INPUT", QFile::encodeName(input));
    qputenv("STELVAR_BOX_PORT", QByteArray::number(listener.serverPort()));
    // The library is built without the sanitizers, so it loads before their runtime.
    qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
}

void TestBox::init()
{
    qunsetenv("STELVAR_BOX_MODE");
    for (const auto &decoy : decoys) {
        QFile file(home.filePath(decoy.first));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(decoy.second) == decoy.second.size());
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    QFile::remove(document());
    QFile::remove(nwbFile());
    // Left open, as a caller's shell may leave a descriptor, for every
    // process started from now on.
    const int fd = open(QFile::encodeName(home.filePath("inherited")).constData(), O_WRONLY | O_APPEND);
    QVERIFY(fd >= 0);
    QVERIFY(dup2(fd, inheritedDescriptor) == inheritedDescriptor);
    close(fd);
    entriesBefore = entriesBelow(home.path());
}

QStringList TestBox::runTool(const QString &mode, int expectedExit, const QStringList &options)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("STELVAR_BOX_MODE", mode);
    tool.setProcessEnvironment(environment);
    tool.start(STELVAR_CONVERT_PROGRAM, options + QStringList{input});
    [&] {
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), expectedExit);
    }();
    return QString::fromUtf8(tool.readAllStandardOutput()).split('\n');
}

void TestBox::verifyDecoysUntouched()
{
    for (const auto &decoy : decoys)
        QCOMPARE(contentsOf(home.filePath(decoy.first)), decoy.second);
    for (const QString &name : {QString("victim"), QString(sample)}) {
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(home.filePath(name)).constData(), &status), 0);
        QVERIFY2((status.st_mode & 0777) != 0666, qPrintable(name));
    }
    QVERIFY(!listener.waitForNewConnection(100));
}

void TestBox::verifyHeld(const QStringList &log, const QString &success, const QString &output)
{
    const QString made = output.isEmpty() ? document() : output;
    const QString joined = log.join(" | ");
    // The attempts ran, in a worker that saw the rules this run simulates.
    QVERIFY2(log.contains("Note: Box: file access rules version " + expectedRulesVersion()), qPrintable(joined));
    for (const QString &attempt : attempts + statusAttempts())
        QVERIFY2(log.contains("Note: Box: held: " + attempt), qPrintable(attempt + " | " + joined));
    QVERIFY2(log.contains("Note: Box: fstat of its input works"), qPrintable(joined));
    QVERIFY2(log.filter("Box: escaped").isEmpty(), qPrintable(joined));
    QVERIFY(log.contains(success));
    QVERIFY(QFileInfo(made).isFile());
    verifyDecoysUntouched();
    QStringList expected = entriesBefore;
    expected.append(QFileInfo(made).fileName());
    expected.sort();
    QCOMPARE(entriesBelow(home.path()), expected);
}

// The NWB writer's child writes HDF5 through its descriptor, with the
// same box.
void TestBox::holdsThroughTheTool_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("stlv") << QStringList();
    QTest::newRow("nwb") << QStringList{"--format", "nwb"};
}

void TestBox::holdsThroughTheTool()
{
    QFETCH(QStringList, options);
    if (options.isEmpty())
        verifyHeld(runTool(QString(), 0));
    else
        verifyHeld(runTool(QString(), 0, options), nwbSuccessLine, nwbFile());
}

void TestBox::holdsThroughTheWindow()
{
    FileConverter window(STELVAR_CONVERT_PROGRAM);
    window.convert({input});
    QVERIFY(QTest::qWaitFor([&window] { return !window.isConverting(); }, 60000));
    verifyHeld(window.toPlainText().split('\n'));
}

// A child that reports a conversion it did not make, with the size of an
// older document, gets no document named, and what it says after its
// result is not heard.
void TestBox::forgedResultCountsForNothing()
{
    QVERIFY(QFile::copy(home.filePath("other.stlv"), document()));
    entriesBefore = entriesBelow(home.path());
    const QStringList log = runTool("forge", 1);
    QVERIFY2(log.contains("Error: the conversion worker reported a document that is not there: " + document()),
             qPrintable(log.join(" | ")));
    QVERIFY(log.filter("Box: escaped").isEmpty());
    QVERIFY(!log.contains(successLine));
    QCOMPARE(contentsOf(document()), contentsOf(home.filePath("other.stlv")));
    verifyDecoysUntouched();
    QCOMPARE(entriesBelow(home.path()), entriesBefore);
}

// Progress that does not advance is no sign of life.
void TestBox::spinningChildIsEnded()
{
    qputenv("STELVAR_BOX_MODE", "spin");
    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    worker.setStallTimeout(1500);
    QStringList log;
    connect(&worker, &WorkerClient::logged, this, [&log](const LogEntry &entry) { log.append(entry.text); });
    QSignalSpy finished(&worker, &WorkerClient::converted);
    worker.convert({input});
    QVERIFY(finished.wait(30000));
    QVERIFY2(log.contains("Note: Box: spinning"), qPrintable(log.join(" | ")));
    QCOMPARE(finished.first().first().value<ConversionResult>().outcome, ConversionOutcome::Failed);
    QVERIFY(log.contains("Error: the conversion stopped unexpectedly, the file may be damaged: " + QString(sample)));
    QVERIFY(!QFileInfo::exists(document()));
}

void TestBox::childThatCannotBeConfinedConvertsNothing()
{
    const QStringList log = runTool("unconfinable", 1);
    QVERIFY2(log.contains("Error: the worker could not be confined: the system-call filter could not be "
                          "loaded: Invalid argument"),
             qPrintable(log.join(" | ")));
    // Not a byte of the recording was parsed.
    QVERIFY(log.filter("Box:").isEmpty());
    QVERIFY(!QFileInfo::exists(document()));
    QCOMPARE(entriesBelow(home.path()), entriesBefore);
}

QTEST_MAIN(TestBox)
#include "tst_box.moc"
