#include "TestRecordings.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The two programs as a user starts them.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void versionOfBothPrograms_data();
    void versionOfBothPrograms();
    void helpOfBothPrograms_data();
    void helpOfBothPrograms();
    void windowConvertsItsArguments();
};

void TestApplication::versionOfBothPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("window") << STELVAR_WINDOW_PROGRAM << "StelvarFileConverter";
    QTest::newRow("tool") << STELVAR_CONVERT_PROGRAM << "stelvar-convert";
}

void TestApplication::versionOfBothPrograms()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    // Without any display, as over ssh.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {"--version"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput().trimmed(), (name + " " + STELVAR_VERSION).toUtf8());
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(STELVAR_VERSION).hasMatch());
}

void TestApplication::helpOfBothPrograms_data()
{
    versionOfBothPrograms_data();
}

// --help-all is --help: neither lists options of the toolkit, which the
// programs do not use.
void TestApplication::helpOfBothPrograms()
{
    QFETCH(QString, program);
    QByteArray help;
    for (const char *option : {"--help", "--help-all"}) {
        QProcess process;
        process.start(program, {option});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("--version") && !out.contains("help-all") && !out.contains("Qt"), out.constData());
        if (!help.isEmpty())
            QCOMPARE(out, help);
        help = out;
    }
}

// As "Open with" starts it: a file and a folder (relative to the starting
// folder) are converted at once, and counted under the program's identity.
void TestApplication::windowConvertsItsArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("data/day1")));
    writeRampRecording(dir.filePath("data/one.h5"), 1, 100);
    writeRampRecording(dir.filePath("data/day1/two.h5"), 1, 100);
    writeRampRecording(dir.filePath("three.h5"), 1, 100);

    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(dir.path());
    window.start(STELVAR_WINDOW_PROGRAM, {"data", dir.filePath("three.h5")});
    QVERIFY(window.waitForStarted());

    const QString counterFile = dir.filePath("config/Stelvar Dizazedodi/StelvarFileConverter.conf");
    const auto counted = [&counterFile] {
        return QSettings(counterFile, QSettings::IniFormat).value("numberOfFilesConverted").toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(counted(), 3, 60000);
    for (const char *document : {"data/one.stlv", "data/day1/two.stlv", "three.stlv"})
        QVERIFY2(QFileInfo::exists(dir.filePath(document)), document);
    QCOMPARE(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished();
}

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
