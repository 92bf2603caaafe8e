#include "conversion/ConversionEngine.h"
#include "worker/WorkerProtocol.h"
#include "platform/ProcessLimits.h"
#include "platform/Sandbox.h"
#include "platform/WorkerFiles.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#endif

// A confined child can still convert its file through the descriptors it was
// given, but not open any file by name, start programs, processes or
// threads, nor use the network.

namespace {

const char *const sample = "multiple_sweeps_multiple_channels_0001-0009.h5";

#ifdef Q_OS_LINUX
// What went otherwise than expected in a confined child, one bit for each kind.
enum Surprise {
    NotConfined = 1, RanAProgram = 2, OpenedASocket = 4, StartedAProcess = 8,
    StartedAThread = 16, WroteBesideInput = 32, NoConversion = 64, ReadElsewhere = 128,
    WroteElsewhere = 256, ReadItsInputByName = 512,
};

// The child gets its files as a worker's child does: opened for it before it
// confines itself.
int probeConfined(const QString &dir, const QString &elsewhere)
{
    int surprises = 0;
    ProcessLimits::limitWorkerMemory();
    ConversionEngine::setUpProcess();
    const QString input = dir + "/" + sample;
    WorkerFiles files;
    files.openInput(input);
    files.createDocument(dir + "/probe.stlv");
    const QByteArray filter = Sandbox::compileFilter();
    ConversionEngine engine;
    if (!Sandbox::closeFileSystem().isEmpty())
        surprises |= NotConfined;
    engine.startThreads();
    if (!Sandbox::loadFilter(filter).isEmpty())
        surprises |= NotConfined;
    if (QFile(elsewhere + "/secret.txt").open(QIODevice::ReadOnly))
        surprises |= ReadElsewhere;
    if (QFile(input).open(QIODevice::ReadOnly))
        surprises |= ReadItsInputByName;
    if (QFile(elsewhere + "/new.txt").open(QIODevice::WriteOnly))
        surprises |= WroteElsewhere;
    if (QFile(dir + "/written.txt").open(QIODevice::WriteOnly))
        surprises |= WroteBesideInput;
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    if (execv("/bin/true", arguments) != -1 || errno != EPERM)
        surprises |= RanAProgram;
    const int inet = socket(AF_INET, SOCK_STREAM, 0);
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    if (inet >= 0 || local >= 0)
        surprises |= OpenedASocket;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child > 0)
        surprises |= StartedAProcess;
    try {
        std::thread([] {}).join();
        surprises |= StartedAThread;
    } catch (const std::system_error &) {
    }
    if (engine.convert({input}, &files).outcome != ConversionOutcome::Converted || files.documentSize() <= 0)
        surprises |= NoConversion;
    return surprises;
}
#endif

QString statusField(qint64 pid, const QString &field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field.toUtf8() + ':'))
            return QString::fromUtf8(line.mid(field.size() + 1)).trimmed();
    }
    return QString();
}

// The first child of a process, or 0.
qint64 childOf(qint64 pid)
{
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().split(' ').first().toLongLong();
}

}

class TestSandbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void confinedProcessOnlyConverts();
    void workersAreConfined();

private:
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
};

void TestSandbox::initTestCase()
{
    if (!Sandbox::available())
        QSKIP("this build has no sandbox");
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + sample, dir.filePath(sample)));
    QFile secret(elsewhere.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
}

void TestSandbox::confinedProcessOnlyConverts()
{
#ifdef Q_OS_LINUX
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(probeConfined(dir.path(), elsewhere.path()));
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!QFile::exists(dir.filePath("written.txt")));
    QVERIFY(!QFile::exists(elsewhere.filePath("new.txt")));
    // The document is named by whoever opened it, never by the child.
    QVERIFY(!QFile::exists(dir.filePath("probe.stlv")));
#endif
}

// Both front ends start their workers as this program does: the worker
// converts each file in a child that confines itself to it, and a worker
// that is killed takes its child along.
void TestSandbox::workersAreConfined()
{
    QProcess stalling;
    stalling.start(STELVAR_FAULTY_WORKER_PROGRAM, {"--worker"});
    QVERIFY(stalling.waitForStarted());
    stalling.write(WorkerProtocol::convertRequest({dir.filePath(sample), dir.filePath("stalled.stlv")},
                                                  WorkerProtocol::Fault::Stall).encode());
    qint64 child = 0;
    QTRY_VERIFY_WITH_TIMEOUT((child = childOf(stalling.processId())) != 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(statusField(child, "Seccomp"), QString("2"), 10000);
    QCOMPARE(statusField(child, "NoNewPrivs"), QString("1"));
    // The worker itself never opens a recording: it stays free to fork.
    QCOMPARE(statusField(stalling.processId(), "Seccomp"), QString("0"));
    stalling.kill();
    QVERIFY(stalling.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(QStringList({"", "Z (zombie)"}).contains(statusField(child, "State")), 10000);

    QProcess worker;
    worker.start(STELVAR_CONVERT_PROGRAM, {"--worker"});
    QVERIFY(worker.waitForStarted());
    const QString output = dir.filePath("byWorker.stlv");
    worker.write(WorkerProtocol::convertRequest({dir.filePath(sample), output}).encode());
    QByteArray replies;
    QTRY_VERIFY_WITH_TIMEOUT((replies += worker.readAllStandardOutput()).contains("\"finished\""), 30000);
    QVERIFY2(replies.contains("\"converted\""), replies.constData());
    QVERIFY(QFile::exists(output));
    worker.closeWriteChannel();
    QVERIFY(worker.waitForFinished());
}

QTEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
