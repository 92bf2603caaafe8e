#include "SampleRecording.h"

#include <QDir>
#include <QProcess>
#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Offscreen, with settings and the one-window socket of its own.
QProcessEnvironment windowEnvironment(const QTemporaryDir &dir)
{
    QDir().mkpath(dir.filePath("runtime"));
    QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt for Windows is built without the offscreen platform: its windows show.
#ifndef Q_OS_WIN
    environment.insert("QT_QPA_PLATFORM", "offscreen");
#endif
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    return environment;
}

// The window's counter. On Windows it is in the registry, which every test
// here shares: compare it with where it stood before.
int converted(const QTemporaryDir &dir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dir);
    return QSettings("Stelvar Dizazedodi", "StelvarFileConverter").value("numberOfFilesConverted").toInt();
#else
    const QString counterFile = dir.filePath("config/Stelvar Dizazedodi/StelvarFileConverter.conf");
    return QSettings(counterFile, QSettings::IniFormat).value("numberOfFilesConverted").toInt();
#endif
}

// Whether the first window listens for later starts: its socket is a file on
// Linux, a named pipe on Windows.
bool windowListens(const QTemporaryDir &dir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dir);
    QLocalSocket socket;
    socket.connectToServer(
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath("StelvarFileConverter"));
    return socket.waitForConnected(1000);
#else
    return QFileInfo::exists(dir.filePath("runtime/StelvarFileConverter"));
#endif
}

}

// The two programs as a user starts them.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void versionOfBothPrograms_data();
    void versionOfBothPrograms();
    void helpOfBothPrograms_data();
    void helpOfBothPrograms();
    void textWithoutConsole_data();
    void textWithoutConsole();
    void windowConvertsItsArguments();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void noDisplay();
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

void TestApplication::textWithoutConsole_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("text");
    const QString version = QString(" %1\n").arg(STELVAR_VERSION);
    QTest::newRow("window, help") << STELVAR_WINDOW_PROGRAM << "--help" << "--version";
    QTest::newRow("window, version") << STELVAR_WINDOW_PROGRAM << "--version" << "StelvarFileConverter" + version;
    QTest::newRow("tool, help") << STELVAR_CONVERT_PROGRAM << "--help" << "--version";
    QTest::newRow("tool, version") << STELVAR_CONVERT_PROGRAM << "--version" << "stelvar-convert" + version;
}

// As a scheduled task, or "cmd /c PROGRAM --help > FILE", starts them: no
// console window, and the output going to a file. The text goes there, and
// nothing waits for someone to read it on the screen.
void TestApplication::textWithoutConsole()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("out.txt");
    QProcess process;
#ifdef Q_OS_WIN
    // cmd hands the program its own standard handles, and a console without a window.
    process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
    process.setNativeArguments(QString("/d /s /c \"\"%1\" %2 > \"%3\"\"")
                                       .arg(QDir::toNativeSeparators(program), option, QDir::toNativeSeparators(file)));
    process.start("cmd.exe", QStringList());
#else
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(file);
    process.start(program, {option});
#endif
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // cmd need not wait for a window program.
    QTRY_VERIFY_WITH_TIMEOUT(!contents(file).isEmpty(), 10000);
    const QString out = QString::fromUtf8(contents(file)).remove('\r');
    QVERIFY2(option == "--help" ? out.contains(text) && out.startsWith("Usage: ") : out == text, qUtf8Printable(out));
}

// As "Open with" starts it: a file and a folder (relative to the starting
// folder) are converted at once, and counted under the program's identity.
void TestApplication::windowConvertsItsArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("data/day1")));
    SampleRecording::ramp(1, 100).write(dir.filePath("data/one.h5"));
    SampleRecording::ramp(1, 100).write(dir.filePath("data/day1/two.h5"));
    SampleRecording::ramp(1, 100).write(dir.filePath("three.h5"));

    const int before = converted(dir);
    QProcess window;
    window.setProcessEnvironment(windowEnvironment(dir));
    window.setWorkingDirectory(dir.path());
    window.start(STELVAR_WINDOW_PROGRAM, {"data", dir.filePath("three.h5")});
    QVERIFY(window.waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(converted(dir), before + 3, 60000);
    for (const char *document : {"data/one.stlv", "data/day1/two.stlv", "three.stlv"})
        QVERIFY2(QFileInfo::exists(dir.filePath(document)), document);
    QCOMPARE(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished();
}

void TestApplication::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("firstCrashed");
    QTest::newRow("window running: the second start hands over and ends") << false;
    QTest::newRow("socket of a crashed window: the second start opens a window") << true;
}

// "Open with" on another file while a window runs: one window converts it.
void TestApplication::secondStartHandsOver()
{
    QFETCH(bool, firstCrashed);
#ifdef Q_OS_WIN
    if (firstCrashed)
        QSKIP("A named pipe ends with the process that made it: no socket outlives a crash");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SampleRecording::ramp(1, 100).write(dir.filePath("later.h5"));
    const int before = converted(dir);

    QProcess first;
    first.setProcessEnvironment(windowEnvironment(dir));
    first.start(STELVAR_WINDOW_PROGRAM, QStringList());
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowListens(dir), 30000);
    if (firstCrashed) {
        first.kill();
        first.waitForFinished();
        QVERIFY(QFileInfo::exists(dir.filePath("runtime/StelvarFileConverter")));
    }

    QProcess second;
    second.setProcessEnvironment(windowEnvironment(dir));
    second.setWorkingDirectory(dir.path());
    second.start(STELVAR_WINDOW_PROGRAM, {"later.h5"});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(converted(dir), before + 1, 60000);
    QVERIFY(QFileInfo::exists(dir.filePath("later.stlv")));
    if (firstCrashed) {
        QCOMPARE(second.state(), QProcess::Running);
        second.kill();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }
    second.waitForFinished();
}

// Over ssh without X forwarding: one line that points to the tool, exit 1.
void TestApplication::noDisplay()
{
#ifdef Q_OS_WIN
    QSKIP("A Windows session always has a display");
#endif
    QTemporaryDir dir;
    QProcessEnvironment environment = windowEnvironment(dir);
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(STELVAR_WINDOW_PROGRAM, QStringList());
    QVERIFY(window.waitForFinished(30000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 1);
    const QByteArray error = window.readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains("no display") && error.contains("stelvar-convert"), error.constData());
}

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
