#include "conversion/ConversionEngine.h"
#include "FileSizeLimit.h"
#include "Hdf5Fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A flat-layout recording: one channel Vm in mV, scale 2, coefficients 0, 1;
// a sweep listed as floating-point data cannot be read.
void writeSmallRecording(const QString &path, const QVector<std::vector<qint16>> &sweeps,
                         const QVector<bool> &floatSweeps = {})
{
    Hdf5Fixture file(path);
    file.fixedStrings("/header/VersionString", {1}, {"0.99"}, 4);
    file.doubles("/header/AcquisitionSampleRate", {1, 1}, {10000.0});
    file.fixedStrings("/header/AIChannelNames", {1}, {"Vm"}, 2);
    file.fixedStrings("/header/AIChannelUnits", {1}, {"mV"}, 2);
    file.doubles("/header/AIChannelScales", {1, 1}, {2.0});
    file.doubles("/header/AIScalingCoefficients", {1, 2}, {0.0, 1.0});
    for (int s = 0; s < sweeps.size(); ++s) {
        const QByteArray name = QString("/sweep_%1/analogScans").arg(s + 1, 4, 10, QChar('0')).toUtf8();
        const std::vector<qint16> &samples = sweeps.at(s);
        if (s < floatSweeps.size() && floatSweeps.at(s))
            file.doubles(name, {1, samples.size()}, std::vector<double>(samples.begin(), samples.end()));
        else
            file.int16s(name, {1, samples.size()}, samples);
    }
}

// Samples enough for several blocks of work, in several sweeps.
std::vector<qint16> rampOf(size_t count)
{
    std::vector<qint16> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = qint16(i * 7919);
    return samples;
}

}

class TestConversionEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void realRecordingsAreByteIdentical_data();
    void realRecordingsAreByteIdentical();
    void failureLeavesTheOlderDocument_data();
    void failureLeavesTheOlderDocument();
    void progressReachesItsTotal();
    void cancelEndsWithoutADocument();

private:
    QScopedPointer<QTemporaryDir> workDir;
};

void TestConversionEngine::init()
{
    workDir.reset(new QTemporaryDir);
    QVERIFY(workDir->isValid());
}

void TestConversionEngine::realRecordingsAreByteIdentical_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("sha256");

    // The documents as the converter has written them since their values were
    // checked bit for bit against the raw samples.
    QTest::newRow("flat, 9 sweeps") << "multiple_sweeps_multiple_channels_0001-0009.h5"
        << QByteArray("3de8ddfa23f0f9a56bf6880480c075d1b9052b4d9b574dc8373fd39379723b62");
    QTest::newRow("grouped, no coefficients") << "acquired_without_scaling_coeffs_0001.h5"
        << QByteArray("82ee8ee60b205958a51cba9c8c1b6921ff5a25117828eab48ec0bffa1c5d1005");
    QTest::newRow("grouped, 30 kHz") << "30_kHz_sampling_rate_0p913_0001.h5"
        << QByteArray("df9c55f4af0494a6c320dfbdeff84bbca00f8cc598b95005018f3abcf9e96e52");
}

void TestConversionEngine::realRecordingsAreByteIdentical()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, sha256);

    const QString input = workDir->filePath(name);
    QVERIFY(QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + name, input));
    QStringList log;
    ConversionEngine engine;
    engine.setLogSink([&log](const QString &line) { log.append(line); });
    QCOMPARE(engine.convert(input), ConversionEngine::Outcome::Converted);
    QCOMPARE(log.first(), "Reading file: " + name);
    QCOMPARE(log.last(), QString("Successfully converted file to new Stelvar file"));
    QCOMPARE(sha256Of(ConversionEngine::outputPathFor(input)), sha256);
}

void TestConversionEngine::failureLeavesTheOlderDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ConversionEngine::Outcome>("outcome");

    QTest::newRow("not HDF5") << "text" << ConversionEngine::Outcome::Failed;
    QTest::newRow("header unreadable") << "noversion" << ConversionEngine::Outcome::Failed;
    QTest::newRow("no readable sweep") << "nosweep" << ConversionEngine::Outcome::Failed;
    QTest::newRow("write failure") << "full" << ConversionEngine::Outcome::Failed;
    QTest::newRow("cancelled") << "cancel" << ConversionEngine::Outcome::Cancelled;
    QTest::newRow("output leads to the input") << "self" << ConversionEngine::Outcome::Failed;
}

// Whatever ends a conversion early, the older document keeps its bytes and
// the folder holds nothing new: no empty document, no temporary file.
void TestConversionEngine::failureLeavesTheOlderDocument()
{
    QFETCH(QString, kind);
    QFETCH(ConversionEngine::Outcome, outcome);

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
        writeSmallRecording(input, {{1, 2}, {3, 4}}, {true, true});
    } else {
        writeSmallRecording(input, {rampOf(300000), rampOf(300000)});
    }
    const QByteArray older("an older document, to be kept");
    if (kind == "self") {
        output = workDir->filePath("link.stlv");
        QVERIFY(QFile::link(input, output));
    } else {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    const QByteArray inputBytes = contentsOf(input);
    const QStringList before = QDir(workDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    ConversionEngine engine;
    QStringList log;
    engine.setLogSink([&log](const QString &line) { log.append(line); });
    if (kind == "cancel")
        engine.setProgressSink([&engine](qint64, qint64) { engine.cancel(); });
    ConversionEngine::Outcome result;
    {
        const FileSizeLimit limit(kind == "full" ? 100000 : -1);
        result = engine.convert(input, output);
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

void TestConversionEngine::progressReachesItsTotal()
{
    const QString input = workDir->filePath("ramp.h5");
    writeSmallRecording(input, {rampOf(3000000), rampOf(10), rampOf(2000000)});

    QVector<QPair<qint64, qint64>> reports;
    ConversionEngine engine;
    engine.setProgressSink([&reports](qint64 done, qint64 total) { reports.append({done, total}); });
    QCOMPARE(engine.convert(input), ConversionEngine::Outcome::Converted);
    QVERIFY(!reports.isEmpty());
    for (int i = 1; i < reports.size(); ++i) {
        QVERIFY(reports.at(i).first >= reports.at(i - 1).first);
        QCOMPARE(reports.at(i).second, reports.first().second);
    }
    QCOMPARE(reports.last().first, reports.last().second);
}

void TestConversionEngine::cancelEndsWithoutADocument()
{
    const QString input = workDir->filePath("long.h5");
    writeSmallRecording(input, {rampOf(4000000), rampOf(4000000)});

    ConversionEngine engine;
    int reportsAfterCancel = -1;
    engine.setProgressSink([&](qint64, qint64) {
        if (reportsAfterCancel < 0)
            engine.cancel();
        ++reportsAfterCancel;
    });
    QCOMPARE(engine.convert(input), ConversionEngine::Outcome::Cancelled);
    QVERIFY(!QFileInfo::exists(ConversionEngine::outputPathFor(input)));
    // Honoured within one block of work.
    QVERIFY(reportsAfterCancel <= 1);

    engine.setProgressSink(nullptr);
    QCOMPARE(engine.convert(input), ConversionEngine::Outcome::Converted);
}

QTEST_GUILESS_MAIN(TestConversionEngine)
#include "tst_conversionEngine.moc"
