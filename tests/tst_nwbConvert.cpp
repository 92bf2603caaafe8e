#include "NwbTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The tool's NWB conversions, through its confined workers: the real
// recordings become files the field's validator and best-practice checker
// accept and its reference reader reads back; the same recording gives the
// same bytes; a bad metadata file ends the run before any file.
namespace {

const QString nwbTools = NwbTools::folder();
using NwbTools::digest;

QString runTool(const QString &program, const QStringList &arguments)
{
    return NwbTools::run(program, arguments);
}

struct Run
{
    int exitCode = -1;
    QByteArray output;
};

Run convert(const QStringList &arguments, const QString &epoch = QStringLiteral("1700000000"))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SOURCE_DATE_EPOCH", epoch);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(STELVAR_CONVERT_PROGRAM, arguments);
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitCode(), process.readAll()};
}

// Every series read back whole, one epoch per sweep, each epoch naming its
// sweep's series.
const char *const readBack = R"(
import sys, math, pynwb
path, sweeps, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with pynwb.NWBHDF5IO(path, 'r') as io:
    f = io.read()
    assert len(f.acquisition) == sweeps * channels, len(f.acquisition)
    for s in f.acquisition.values():
        values = s.data[:] * s.conversion + s.offset
        assert len(values) > 0 and all(math.isfinite(v) for v in values), s.name
    assert len(f.epochs) == sweeps, len(f.epochs)
    for row in range(sweeps):
        assert len(f.epochs['timeseries'][row]) == channels
)";

QString copyRecording(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::copy(QStringLiteral(STELVAR_TEST_DATA_DIR "/") + name, path);
    return path;
}

} // namespace

class TestNwbConvert : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checkedAndReadBack_data();
    void checkedAndReadBack();
    void sameBytesEveryTime();
    void badMetadataEndsTheRunFirst();
};

void TestNwbConvert::init()
{
#ifdef Q_OS_WIN
    QSKIP("writing NWB through a descriptor is not built for Windows yet");
#endif
}

void TestNwbConvert::checkedAndReadBack_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<int>("channels");
    QTest::newRow("cubic, several sweeps") << "multiple_sweeps_multiple_channels_0001-0009.h5" << 9 << 2;
    QTest::newRow("no coefficients") << "acquired_without_scaling_coeffs_0001.h5" << 1 << 5;
    QTest::newRow("corrected rate") << "30_kHz_sampling_rate_0p913_0001.h5" << 1 << 1;
}

void TestNwbConvert::checkedAndReadBack()
{
    QFETCH(QString, recording);
    QFETCH(int, sweeps);
    QFETCH(int, channels);
    QTemporaryDir dir;
    const QString input = copyRecording(dir, recording);
    const Run run = convert({"--format", "nwb", input});
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QVERIFY(run.output.contains("Successfully converted file to new NWB file"));
    const QString output = dir.filePath(QFileInfo(recording).completeBaseName() + ".nwb");
    QVERIFY(QFileInfo(output).size() > 0);
    if (!QFileInfo::exists(nwbTools + "/check"))
        QSKIP("the NWB tools are not at hand: the file was written but not checked");
    QCOMPARE(runTool(nwbTools + "/check", {output}), QString());
    QCOMPARE(runTool("/usr/bin/python3", {"-c", readBack, output, QString::number(sweeps), QString::number(channels)}),
             QString());
}

void TestNwbConvert::sameBytesEveryTime()
{
    QTemporaryDir dir;
    const QString input = copyRecording(dir, "multiple_sweeps_multiple_channels_0001-0009.h5");
    const QString output = dir.filePath("multiple_sweeps_multiple_channels_0001-0009.nwb");
    QCOMPARE(convert({"--format", "nwb", "-q", input}).exitCode, 0);
    const QByteArray first = digest(output);
    QVERIFY(QFile::remove(output));
    QCOMPARE(convert({"--format", "nwb", "-q", input}).exitCode, 0);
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
    metadata.close();
    const Run run = convert({"--format", "nwb", "--metadata", metadata.fileName(), input});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.output.startsWith("stelvar-convert: The metadata file "), run.output.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("acquired_without_scaling_coeffs_0001.nwb")));
}

QTEST_GUILESS_MAIN(TestNwbConvert)
#include "tst_nwbConvert.moc"
