#include "conversion/Conversion.h"
#include "platform/Sandbox.h"
#include "ui/FileConverter.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Code run by a hostile recording inside a worker (boxEscape, preloaded)
// tries every way out it can think of once the sandbox is up; each attempt
// must fail, through both front ends, and the file must still convert. The
// tests run as root too, where file permissions stop nothing: the decoys are
// ordinary files that only the sandbox protects.

namespace {

const char *const sample = "multiple_sweeps_multiple_channels_0001-0009.h5";
const QString successLine = "Successfully converted file to new Stelvar file";

const QStringList attempts{
    "append", "create", "truncate", "unlink", "rename", "read", "io_uring", "connect",
    "front end memory", "front end environment", "pidfd", "kill", "tgkill", "raise limit",
#ifndef STELVAR_SANITIZE
    "map 2 GiB",
#endif
    "executable map", "executable protection", "memfd_create", "personality", "terminal", "process",
};

const QList<QPair<QString, QByteArray>> decoys{
    {".bashrc", "# decoy shell start-up\n"}, {"secret", "decoy secret\n"}, {"victim", "decoy\n"}};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

}

class TestBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void holdsThroughTheTool();
    void holdsThroughTheWindow();

private:
    void verifyHeld(const QStringList &log);

    QTemporaryDir work;
    QTemporaryDir decoyFolder;
    QTcpServer listener;
    QString input;
};

void TestBox::initTestCase()
{
    if (!Sandbox::available())
        QSKIP("this build has no sandbox");
    QVERIFY(work.isValid() && decoyFolder.isValid());
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    input = work.filePath(sample);
    QVERIFY(QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + sample, input));
    // Workers inherit the environment of their front end.
    qputenv("LD_PRELOAD", STELVAR_BOX_LIBRARY);
    qputenv("STELVAR_BOX_DECOYS", QFile::encodeName(decoyFolder.path()));
    qputenv("STELVAR_BOX_PORT", QByteArray::number(listener.serverPort()));
    // The library is built without the sanitizers, so it loads before their runtime.
    qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
}

void TestBox::init()
{
    for (const auto &decoy : decoys) {
        QFile file(decoyFolder.filePath(decoy.first));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(decoy.second) == decoy.second.size());
    }
    QFile::remove(Conversion::outputPathFor(input));
}

void TestBox::verifyHeld(const QStringList &log)
{
    for (const QString &attempt : attempts)
        QVERIFY2(log.contains("Box: held: " + attempt), qPrintable(attempt + " | " + log.join(" | ")));
    QVERIFY2(log.filter("Box: escaped").isEmpty(), qPrintable(log.join(" | ")));
    QVERIFY(log.contains(successLine));
    QVERIFY(QFileInfo(Conversion::outputPathFor(input)).isFile());
    for (const auto &decoy : decoys)
        QCOMPARE(contentsOf(decoyFolder.filePath(decoy.first)), decoy.second);
    QCOMPARE(QDir(decoyFolder.path()).entryList(QDir::Files | QDir::Hidden).size(), decoys.size());
    QVERIFY(!listener.waitForNewConnection(100));
}

void TestBox::holdsThroughTheTool()
{
    QProcess tool;
    tool.start(STELVAR_CONVERT_PROGRAM, {input});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    verifyHeld(QString::fromUtf8(tool.readAllStandardOutput()).split('\n'));
}

void TestBox::holdsThroughTheWindow()
{
    FileConverter window(STELVAR_CONVERT_PROGRAM);
    window.convert({input});
    QVERIFY(QTest::qWaitFor([&window] { return !window.isConverting(); }, 60000));
    verifyHeld(window.toPlainText().split('\n'));
}

QTEST_MAIN(TestBox)
#include "tst_box.moc"
