#include "Hdf5Fixture.h"
#include "SampleRecording.h"
#include "conversion/ConversionEngine.h"
#include "platform/ForkedChild.h"
#include "platform/WorkerFiles.h"
#include "worker/DocumentRoom.h"
#include "worker/WorkerClient.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(WorkerProtocol::Fault)

namespace {

using Outcome = ConversionOutcome;
using Fault = WorkerProtocol::Fault;

const int patience = 60000;

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    QStringList log;
    QVector<LogEntry::Severity> severities;
    // How grave each line is and what it means, as words: "error", or
    // "error, output unwritable".
    QStringList meanings;
    QVector<Outcome> outcomes;
    ConversionResult result;
};

// Converts one file and records what the worker said about it.
Run convert(WorkerClient &worker, const QString &input, const QString &output = QString())
{
    Run run;
    const QMetaObject::Connection logConnection =
        QObject::connect(&worker, &WorkerClient::logged, [&](const LogEntry &entry) {
            run.log.append(entry.text);
            run.severities.append(entry.severity);
            static const char *const severities[] = {"info", "note", "warning", "error"};
            const QString kind = entry.kind == LogEntry::Kind::DigitalLinesLeftOut ? ", digital lines left out"
                               : entry.kind == LogEntry::Kind::OutputUnwritable ? ", output unwritable"
                                                                                : "";
            run.meanings.append(severities[int(entry.severity)] + kind);
        });
    const QMetaObject::Connection finishedConnection =
        QObject::connect(&worker, &WorkerClient::converted, [&](const ConversionResult &result) {
            run.outcomes.append(result.outcome);
            run.result = result;
        });
    worker.convert({input, output});
    if (!QTest::qWaitFor([&] { return !run.outcomes.isEmpty(); }, patience))
        run.log.append("(no outcome in time)");
    QObject::disconnect(logConnection);
    QObject::disconnect(finishedConnection);
    return run;
}

}

class TestWorkerClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void convertsLikeTheEngine_data();
    void convertsLikeTheEngine();
    void meaningCrossesBesideTheWords_data();
    void meaningCrossesBesideTheWords();
    void deadWorkerFailsOnlyItsFile_data();
    void deadWorkerFailsOnlyItsFile();
    void cancelLeavesNoDocument_data();
    void cancelLeavesNoDocument();
    void releaseWorkerIgnoresFaultRequests();
    void missingProgramFailsTheFile();
    void temporaryDocumentNames_data();
    void temporaryDocumentNames();
    void documentLargerThanItsHeaderIsRefused();
    void documentRoomKeepsAReserve_data();
    void documentRoomKeepsAReserve();

private:
    QTemporaryDir dir;
    QString goodRecording;
    QString longRecording;
};

void TestWorkerClient::initTestCase()
{
    QVERIFY(dir.isValid());
    goodRecording = QString(STELVAR_TEST_DATA_DIR) + "/multiple_sweeps_multiple_channels_0001-0009.h5";
    longRecording = dir.filePath("long.h5");
    SampleRecording::twoChannels(300, 100000).write(longRecording);
}

void TestWorkerClient::convertsLikeTheEngine_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("sweeps and channels") << "multiple_sweeps_multiple_channels_0001-0009.h5";
    QTest::newRow("without coefficients") << "acquired_without_scaling_coeffs_0001.h5";
    QTest::newRow("30 kHz") << "30_kHz_sampling_rate_0p913_0001.h5";
}

// A batch in one worker: every document and log as the engine makes them in-process.
void TestWorkerClient::convertsLikeTheEngine()
{
    QFETCH(QString, name);
    const QString input = QString(STELVAR_TEST_DATA_DIR) + "/" + name;
    QTemporaryDir out;
    QVERIFY(out.isValid());

    ConversionEngine engine;
    QStringList engineLog;
    QVector<LogEntry::Severity> engineSeverities;
    engine.setLogSink([&](const LogEntry &entry) {
        engineLog.append(entry.text);
        engineSeverities.append(entry.severity);
    });
    const ConversionResult byEngine = engine.convert({input, out.filePath("engine.stlv")});
    QCOMPARE(byEngine.outcome, Outcome::Converted);

    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    QSignalSpy progress(&worker, &WorkerClient::progress);
    for (const QString document : {"first.stlv", "second.stlv"}) {
        const Run run = convert(worker, input, out.filePath(document));
        QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Converted});
        QStringList expectedLog = engineLog;
        expectedLog.replaceInStrings(out.filePath("engine.stlv"), out.filePath(document));
        QCOMPARE(run.log, expectedLog);
        QVERIFY(run.severities == engineSeverities);
        QCOMPARE(contents(out.filePath(document)), contents(out.filePath("engine.stlv")));
        // Every fact of the result crosses the process boundary unchanged.
        QCOMPARE(run.result.channels, byEngine.channels);
        QCOMPARE(run.result.sweeps, byEngine.sweeps);
        // The worker tells the size of its document too, for the client to check.
        ConversionResult expected = byEngine;
        expected.documentBytes = QFileInfo(out.filePath(document)).size();
        QCOMPARE(run.result.toJson(), expected.toJson());
    }
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0), progress.last().at(1));
}

void TestWorkerClient::meaningCrossesBesideTheWords_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("meanings");
    // The line with the path only informs; the one naming the file fails it.
    QTest::newRow("no recording") << "text" << QStringList{"info", "error"};
    QTest::newRow("document cannot be created")
        << "blocked" << QStringList{"info", "error, output unwritable", "info"};
}

// What the window acts on comes with the line, not from its words: each line
// once, with its severity and kind, across the process boundary.
void TestWorkerClient::meaningCrossesBesideTheWords()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, meanings);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QString input = goodRecording;
    if (kind == "text") {
        input = out.filePath("notes.h5");
        QFile text(input);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a recording\n");
    }
    const QString output = out.filePath("blocked.stlv");
    if (kind == "blocked")
        QVERIFY(QDir(out.path()).mkdir("blocked.stlv"));

    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    const Run run = convert(worker, input, output);
    QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Failed});
    QCOMPARE(run.meanings, meanings);
    for (const QString &line : run.log)
        QCOMPARE(run.log.count(line), 1);
}

void TestWorkerClient::deadWorkerFailsOnlyItsFile_data()
{
    QTest::addColumn<Fault>("fault");
    // A crash must be seen as the worker's end, not waited out as a stall.
    QTest::addColumn<int>("stallTimeout");
    QTest::addColumn<QString>("line");
    // Milliseconds; 0 for the deadline of the file's size.
    QTest::addColumn<int>("deadline");
    const QString unexpected = "Error: the conversion stopped unexpectedly, the file may be damaged: damaged.h5";
    QTest::newRow("crash") << Fault::Crash << 2 * patience << unexpected << 0;
    QTest::newRow("stall") << Fault::Stall << 1000 << unexpected << 0;
    // Whether the worker's own cap fails an allocation or the front end ends
    // it past the cap: the line of a sweep that did not fit.
    QTest::newRow("out of memory") << Fault::Memory << 2 * patience
                                   << "Error: not enough memory to convert the sweep" << 0;
    // However it advances, the file ends by its deadline.
    QTest::newRow("advancing a hair for ever") << Fault::Creep << 2 * patience
        << "Error: the conversion took longer than its limit of 1.5 s and was stopped: damaged.h5" << 1500;
    QTest::newRow("a forged line of the front end's")
        << Fault::Forge << 2 * patience
        << "Error: the conversion worker sent a line that only the converter may write: damaged.h5" << 0;
    QTest::newRow("a result with fewer than no lost sweeps")
        << Fault::Impossible << 2 * patience << "Error: the conversion worker sent an impossible result: damaged.h5"
        << 0;
}

// The worker dies, stalls or runs out of memory with the document half
// written, after it has served a file: one line, no trace on disk, the older
// document kept, and a fresh worker for the next file.
void TestWorkerClient::deadWorkerFailsOnlyItsFile()
{
    QFETCH(Fault, fault);
    QFETCH(int, stallTimeout);
    QFETCH(QString, line);
    QFETCH(int, deadline);
#if defined(STELVAR_SANITIZE) || defined(STELVAR_PLATFORM_FALLBACK)
    // The worker would take all the machine's memory.
    if (fault == Fault::Memory)
        QSKIP("no memory cap holds for workers in this build");
#endif
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString input = out.filePath("damaged.h5");
    SampleRecording::twoChannels(3, 1000).write(input);
    const QString document = out.filePath("damaged.stlv");
    {
        QFile older(document);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older document");
    }

    WorkerClient worker(STELVAR_FAULTY_WORKER_PROGRAM);
    worker.setStallTimeout(stallTimeout);
    QCOMPARE(convert(worker, goodRecording, out.filePath("first.stlv")).outcomes, QVector<Outcome>{Outcome::Converted});
    QVERIFY(QFile::remove(out.filePath("first.stlv")));
    worker.setFaultForTesting(fault);
    worker.setDeadlineForTesting(deadline);
    const Run run = convert(worker, input);
    worker.setDeadlineForTesting(0);
    QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Failed});
    QCOMPARE(run.log, QStringList({"Reading file: damaged.h5", line}));
    QCOMPARE(contents(document), QByteArray("older document"));
    QCOMPARE(entries(out.path()), QStringList({"damaged.h5", "damaged.stlv"}));
    QVERIFY(!worker.isBusy());

    const Run next = convert(worker, goodRecording, out.filePath("next.stlv"));
    QCOMPARE(next.outcomes, QVector<Outcome>{Outcome::Converted});
    QVERIFY(QFile::exists(out.filePath("next.stlv")));
}

void TestWorkerClient::cancelLeavesNoDocument_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<Fault>("fault");
    QTest::newRow("cancel honoured") << false << Fault::None;
    QTest::newRow("cancel after the grace") << false << Fault::Stall;
    QTest::newRow("stop") << true << Fault::None;
    QTest::newRow("stop after the grace") << true << Fault::Stall;
}

// Ended in the middle of the file, whether the worker listens or not.
void TestWorkerClient::cancelLeavesNoDocument()
{
    QFETCH(bool, stop);
    QFETCH(Fault, fault);
    QTemporaryDir out;
    QVERIFY(out.isValid());

    WorkerClient worker(STELVAR_FAULTY_WORKER_PROGRAM);
    worker.setFaultForTesting(fault);
    QPointer<QProcess> process;
    connect(&worker, &WorkerClient::progress, &worker, [&] {
        process = worker.findChild<QProcess *>();
        stop ? worker.stop() : worker.cancel();
    });
    const Run run = convert(worker, longRecording, out.filePath("long.stlv"));
    QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Cancelled});
    QVERIFY(!run.log.join('\n').contains("unexpectedly"));
    QCOMPARE(entries(out.path()), QStringList());
    // A worker that honoured the cancel was not killed: it serves the next file.
    if (!stop && fault == Fault::None)
        QVERIFY(process && process->state() == QProcess::Running);

    worker.disconnect();
    const Run next = convert(worker, goodRecording, out.filePath("next.stlv"));
    QCOMPARE(next.outcomes, QVector<Outcome>{Outcome::Converted});
}

// Only the test worker crashes or stalls on request: any client may write to
// a release worker.
void TestWorkerClient::releaseWorkerIgnoresFaultRequests()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    for (const Fault fault : {Fault::Crash, Fault::Stall}) {
        WorkerClient worker(STELVAR_CONVERT_PROGRAM);
        worker.setStallTimeout(5000);
        worker.setFaultForTesting(fault);
        const Run run = convert(worker, goodRecording, out.filePath("release.stlv"));
        QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Converted});
    }
}

void TestWorkerClient::missingProgramFailsTheFile()
{
    WorkerClient worker(dir.filePath("no-such-program"));
    const Run run = convert(worker, goodRecording, dir.filePath("never.stlv"));
    QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Failed});
    QCOMPARE(run.log, QStringList("Error: could not start the conversion worker: " + dir.filePath("no-such-program")));
    QVERIFY(!QFile::exists(dir.filePath("never.stlv")));
}

// What a worker that ended without its word may have left is removed by its
// name: a name of any other form is someone's file.
void TestWorkerClient::temporaryDocumentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("temporary");
    QTest::newRow("as made") << QFileInfo(WorkerFiles::temporaryNameFor(dir.filePath("run1.stlv"))).fileName() << true;
    QTest::newRow("letters and digits") << "run1.stlv.a1B2c3" << true;
    QTest::newRow("the document itself") << "run1.stlv" << false;
    QTest::newRow("five after the dot") << "run1.stlv.a1B2c" << false;
    QTest::newRow("seven after the dot") << "run1.stlv.a1B2c3d" << false;
    QTest::newRow("not a letter or digit") << "run1.stlv.a1-2c3" << false;
    QTest::newRow("another document's") << "run2.stlv.a1B2c3" << false;
    QTest::newRow("a longer name ending alike") << "xrun1.stlv.a1B2c3" << false;
}

void TestWorkerClient::temporaryDocumentNames()
{
    QFETCH(QString, name);
    QFETCH(bool, temporary);
    QCOMPARE(WorkerFiles::isTemporaryName(name, "run1.stlv"), temporary);
}

// A child that writes a whole document and 16 MiB past what its header
// gives, and reports it converted of its true size: the file fails, the
// document is removed and an older one stays.
void TestWorkerClient::documentLargerThanItsHeaderIsRefused()
{
    if (!ForkedChild::available())
        QSKIP("no worker host forks a child for its files in this build");
    // Header, time column, notes, no trace and no channel.
    const int documentBytes = 90;
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString document = out.filePath("oversized.stlv");
    {
        QFile older(document);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older document");
    }
    qputenv("STELVAR_FAULT", "oversized");
    WorkerClient worker(STELVAR_FAULTY_WORKER_PROGRAM);
    const Run run = convert(worker, goodRecording, document);
    qunsetenv("STELVAR_FAULT");
    QCOMPARE(run.outcomes, QVector<Outcome>{Outcome::Failed});
    QVERIFY2(run.log.contains(QString("Error: the conversion worker wrote %1 bytes where the document's header gives %2, "
                                      "it was removed: %3")
                                      .arg((16 << 20) + documentBytes)
                                      .arg(documentBytes)
                                      .arg(QDir::toNativeSeparators(document))),
             qPrintable(run.log.join('\n')));
    QCOMPARE(contents(document), QByteArray("older document"));
    QCOMPARE(entries(out.path()), QStringList({"oversized.stlv"}));
}

void TestWorkerClient::documentRoomKeepsAReserve_data()
{
    const qint64 gib = qint64(1) << 30;
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("room");
    QTest::newRow("free space unknown: the limit") << 10 * gib << qint64(-1) << 10 * gib;
    QTest::newRow("a small disk keeps 1 GiB") << 10 * gib << 3 * gib << 2 * gib;
    QTest::newRow("a large disk keeps 5 %") << 1000 * gib << 100 * gib << 95 * gib;
    QTest::newRow("the limit below the room") << gib << 100 * gib << gib;
    QTest::newRow("less free than the reserve") << gib << gib / 2 << qint64(0);
    QTest::newRow("no limit: the room") << qint64(-1) << 3 * gib << 2 * gib;
}

void TestWorkerClient::documentRoomKeepsAReserve()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, room);
    QCOMPARE(DocumentRoom::within(limit, freeBytes), room);
}

QTEST_GUILESS_MAIN(TestWorkerClient)
#include "tst_workerClient.moc"
