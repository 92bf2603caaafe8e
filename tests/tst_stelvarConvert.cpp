/*
 * Runs the converter program as a separate process and checks what a caller can observe: its exit
 * code, its two output streams and the files it leaves on disk. Many tests go through run() and
 * take the returned output apart with lines(), blocks() or QJsonDocument, then compare the disk
 * with filesBelow() and contents(). initTestCase() first builds one folder of good and broken
 * recordings that several tests read, so their documents go elsewhere and its contents stay as
 * counted. Tests that need a stalling or talkative worker run a copy of the tool beside a
 * substitute worker, steered through environment variables.
 */
#include "Hdf5Fixture.h"
#include "SampleRecording.h"
#include "NativePath.h"
#include "conversion/LogText.h"
#include "platform/DirectoryNames.h"
#include "platform/FileNameBytes.h"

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

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// In milliseconds, so two minutes. A tool that hangs then fails its test instead of blocking the
// whole run.
const int patience = 120000;

// A name that a list of lines cannot give; Windows names hold no line breaks.
#ifdef Q_OS_WIN
const QByteArray lineBreakName = "new line.h5";
#else
// Unix allows the break in a file name, and a list cut at line ends would see two entries here,
// "new" and "line.h5". The -0 row of filesFrom_data() relies on that.
const QByteArray lineBreakName = "new\nline.h5";
#endif

// What one run left behind. The defaults stay when the tool does not finish, and no test expects
// an exit code of -1, so a hang or a crash fails the first comparison of exitCode.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Relative arguments are taken from workingDir, and an empty one leaves the tool in the test's own
// folder. The input goes in whole before the wait, so this suits input that does not depend on
// what the tool answers.
Result run(const QStringList &arguments, const QString &workingDir = QString(),
           const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(STELVAR_CONVERT_PROGRAM, arguments);
    process.write(input);
    // Marks the end of standard input once the bytes are written. Without it a tool that reads its
    // file list from "-" would wait for more until patience runs out.
    process.closeWriteChannel();
    Result result;
    // Also false when the program could not be started. The process is killed when the QProcess
    // goes out of scope, so a hanging tool does not outlive the call.
    if (!process.waitForFinished(patience))
        return result;
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// With its drive on Windows: a path from the root alone would be taken on
// the drive of each run's working folder.
QString dataFile(const QString &name)
{
    return QFileInfo(QString(STELVAR_TEST_DATA_DIR) + "/" + name).absoluteFilePath();
}

// The parent folders come first because QFile::copy does not make them. It does not overwrite
// either, so a target that is already there keeps its contents.
void copy(const QString &dataName, const QString &target)
{
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(QString(STELVAR_TEST_DATA_DIR) + "/" + dataName, target);
}

// Replaces what the file held. Empty bytes still create the file, which is what the tests that
// only list names need.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A file that cannot be opened reads as empty, so two missing files would compare equal. Where two
// documents are compared, the lists of files are therefore checked first.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below dir, as paths relative to it.
// A copy of the tool in programs whose workers are the test worker: the
// tool's workers are the program named stelvar-convert beside it. Empty when
// it cannot be made.
QString toolWithFaultyWorker(const QTemporaryDir &programs)
{
    // Taken from the real program so that a suffix such as .exe is kept. The tool's own copy gets
    // the prefix "faulty-", which lets both lie in one folder under different names.
    const QString workerName = QFileInfo(STELVAR_CONVERT_PROGRAM).fileName();
    const QString tool = programs.filePath("faulty-" + workerName);
    const bool made = programs.isValid() && QFile::copy(STELVAR_CONVERT_PROGRAM, tool)
            && QFile::copy(STELVAR_FAULTY_WORKER_PROGRAM, programs.filePath(workerName));
    return made ? tool : QString();
}

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    // Hidden and system entries are included so that a leftover temporary file with a leading dot,
    // or a dangling link, shows up in a comparison. Links to folders are not followed.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dir).relativeFilePath(it.next()));
    // The iterator promises no order, and callers compare the result with sorted lists.
    files.sort();
    return files;
}

// Log output cut into each file's lines.
QList<QStringList> blocks(const QByteArray &out)
{
    // A block counts only once its "------" has been seen: "x\n------\ny" gives one block holding
    // x, and y is dropped. The size of the result is therefore the number of finished blocks.
    // Empty lines are left out.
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

#ifdef Q_OS_WIN

// No group is set up here, since interrupt() reaches this one process by its id.
void startAsForegroundJob(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
}

// As the system delivers a console's event: on a new thread of the process,
// at the routine that runs its handlers. Needs no console, so runs under
// Wine too, and reaches no other process.
bool interrupt(const QProcess &process, const QString &event, bool)
{
    // A name that is neither C nor BREAK becomes the close event, which is how the CLOSE row of
    // terminationLeavesNothing_data() gets its code.
    const DWORD code = event == "C" ? CTRL_C_EVENT : event == "BREAK" ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
    // Through void *: the routine's address is all that is taken from it.
    const auto deliver = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    // The access asked for includes the rights to create a thread in the other process and to work
    // on its memory, which CreateRemoteThread needs.
    const HANDLE target = OpenProcess(PROCESS_ALL_ACCESS, FALSE, DWORD(process.processId()));
    // The routine's address is looked up in this process but used in the other one. That works
    // because Windows maps kernel32.dll at the same address in processes of the same kind until
    // the next start. The event code travels as the thread's single argument.
    const HANDLE thread = deliver && target
            ? CreateRemoteThread(target, nullptr, 0, deliver, reinterpret_cast<void *>(quintptr(code)), 0, nullptr)
            : nullptr;
    // Closing the handle only gives up this process's hold on the thread, which goes on running in
    // the tool.
    if (thread)
        CloseHandle(thread);
    if (target)
        CloseHandle(target);
    // True means that the thread was started, not that the event has been handled. The caller
    // still has to wait for the process to end.
    return thread != nullptr;
}

#else

// In a process group of its own, as a terminal's foreground job.
void startAsForegroundJob(QProcess &process, const QString &program, const QStringList &arguments)
{
    // setsid opens a new session and then becomes the program, without a fork as long as it does
    // not lead a group already. processId() is then the tool's own id and also that of its group,
    // which interrupt() depends on.
    process.start("setsid", QStringList(program) + arguments);
}

// kill takes a negative number as a process group: for process 4321, INT and toGroup it runs "kill
// -INT -- -4321". The "--" keeps that number from being read as an option.
bool interrupt(const QProcess &process, const QString &signal, bool toGroup)
{
    const QString pid = QString::number(process.processId());
    return QProcess::execute("kill", {"-" + signal, "--", toGroup ? "-" + pid : pid}) == 0;
}

#endif

// Empty pieces are dropped, so empty output gives an empty list and a final line end adds no
// entry. With '\0' as the end, names that hold line breaks stay in one piece.
QStringList lines(const QByteArray &out, char end = '\n')
{
    QStringList result;
    for (const QByteArray &line : out.split(end)) {
        if (!line.isEmpty())
            result.append(QString::fromUtf8(line));
    }
    return result;
}

}

// Qt Test runs initTestCase() first and then the other slots in the order of their declaration. A
// slot ending in _data fills the table of the test it is named after, which then runs once for
// each row. Tests share only the two members, so each can also be run alone.
class TestStelvarConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chattyWorkerPrintsWholeCutBlocks();
    void exitCodes_data();
    void exitCodes();
    void folderWithSeveralJobs();
    void skipExistingResumes();
    void jsonParses();
    void nothingPassesInSilence();
    void shardsSplitTheList_data();
    void shardsSplitTheList();
    void filesFrom_data();
    void filesFrom();
    void listLeavesOutExisting();
    void summary();
    void updateConvertsOnlyNewer();
    void sameDocumentNamesBothInputs();
    void infoJsonForEveryFile();
    void helpNamesEveryJsonField();
    void gnuParallelRecipe();
    void unicodeNames_data();
    void unicodeNames();
    void terminationLeavesNothing_data();
    void terminationLeavesNothing();
    void plotDrawsEachRecording();

private:
    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir dir;
    // Set by initTestCase() to a folder below dir with three recordings that convert and two files
    // that fail. Tests count on these numbers: a run over the folder exits with 1 and reports five
    // files. A file added here changes results in several tests.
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
    // Has the right ending but no HDF5 content, so it is picked up by the walk and then refused
    // with the "Not a WaveSurfer file" line.
    writeBytes(recordings + "/day1/broken.h5", "not a recording");
    // Keeps the first 40,000 bytes of a real recording, so unlike broken.h5 it starts the way an
    // HDF5 file does.
    writeBytes(recordings + "/day2/truncated.h5",
               contents(QString(STELVAR_TEST_DATA_DIR) + "/30_kHz_sampling_rate_0p913_0001.h5").left(40000));
    // Must be passed over because of its ending. A sixth name in jsonParses() would show that it
    // was not.
    writeBytes(recordings + "/day2/notes.txt", "left alone");
    // Points from day2 to recordings itself. A walk that followed it would meet a.h5 again as
    // day2/up/a.h5, and then again one level deeper.
    QVERIFY(QFile::link("..", recordings + "/day2/up"));
}

// The exit codes told apart here: 0 when nothing failed, 1 when an input failed or the output
// folder cannot be used, 2 when the arguments or the file list are refused. errorStart is the
// beginning of what standard error must hold, and an empty one means that it must hold nothing.
void TestStelvarConvert::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("errorStart");
    QTest::addColumn<QByteArray>("input");
    const QString good = dataFile("multiple_sweeps_multiple_channels_0001-0009.h5");
    const QByteArray usage = "stelvar-convert: ";
    // "out" is relative and so falls into the temporary folder that exitCodes() makes for the row.
    QTest::newRow("converted") << QStringList({"-o", "out", good}) << 0 << QByteArray() << QByteArray();
    QTest::newRow("empty folder") << QStringList({"-o", "out", "."}) << 0
                                  << QByteArray("No WaveSurfer files (.h5) below the folder: .\n") << QByteArray();
    // Parts are numbered from 0, so 1/2 is the second of two, and a single file can fill only one
    // of them. A part left without files is a success, or a job split over many parts would fail
    // on a short list.
    QTest::newRow("empty shard") << QStringList({"-o", "out", "--shard", "1/2", good}) << 0 << QByteArray() << QByteArray();
    QTest::newRow("one failed") << QStringList({"-o", "out", good, dataFile("NOTICE.txt")}) << 1 << QByteArray() << QByteArray();
    // A missing input is a failed file and not a usage error. Its message goes to standard output
    // with the log, which is why standard error is expected to be empty. Under --list it goes to
    // standard error instead, as filesFrom() checks.
    QTest::newRow("no such path") << QStringList({"-o", "out", "missing.h5"}) << 1 << QByteArray() << QByteArray();
    QTest::newRow("no path") << QStringList() << 2 << usage << QByteArray();
    QTest::newRow("unknown option") << QStringList({"--frobnicate", good}) << 2 << usage << QByteArray();
    QTest::newRow("jobs not a number") << QStringList({"-j", "two", good}) << 2 << usage << QByteArray();
    QTest::newRow("plot size not WxH") << QStringList({"--plot", "--plot-size", "800", good}) << 2 << usage << QByteArray();
    QTest::newRow("plot size too small") << QStringList({"--plot", "--plot-size", "20x20", good}) << 2 << usage << QByteArray();
    QTest::newRow("plot and info") << QStringList({"--plot", "--info", good}) << 2 << usage << QByteArray();
    QTest::newRow("sweeps without plot") << QStringList({"--sweeps", "1-2", good}) << 2 << usage << QByteArray();
    // Refused are a range that starts at 0, one that runs backwards, one without an end, one
    // without a start, and text that is no number.
    for (const char *sweeps : {"0-2", "3-2", "1-", "a", "-2"})
        QTest::newRow(qPrintable(QString("sweeps %1").arg(sweeps))) << QStringList({"--plot", "--sweeps", sweeps, good}) << 2 << usage << QByteArray();
    QTest::newRow("no jobs") << QStringList({"--jobs", "0", good}) << 2 << usage << QByteArray();
    QTest::newRow("option without value") << QStringList({good, "-o"}) << 2 << usage << QByteArray();
    QTest::newRow("empty output folder") << QStringList({"-o", "", good}) << 2 << usage << QByteArray();
    // A part K/N needs 0 <= K < N. 2/2 is therefore one past the last part, 0/0 has no parts at
    // all, and 99999999999 does not fit into 32 bits. The leading blank in " 1/2" is refused as
    // well.
    for (const char *shard : {"2/2", "0/0", "-1/2", "1", "a/b", "1/2/3", " 1/2", "1/99999999999"})
        QTest::newRow(qPrintable(QString("shard %1").arg(shard))) << QStringList({"--shard", shard, good}) << 2 << usage << QByteArray();
    // A list that cannot be read ends the run with 2, while a missing file named inside a readable
    // list counts as a failed input and gives 1.
    QTest::newRow("no file list") << QStringList({"--files-from", "missing.txt"}) << 2 << usage << QByteArray();
    QTest::newRow("help") << QStringList({"--help"}) << 0 << QByteArray() << QByteArray();
    QTest::newRow("version") << QStringList({"-v"}) << 0 << QByteArray() << QByteArray();
    QTest::newRow("help-all") << QStringList({"--help-all"}) << 0 << QByteArray() << QByteArray();
    // Lines would run the NUL-ended names together.
    QTest::newRow("NUL in a list of lines") << QStringList({"--files-from", "-"}) << 2
                                            << QByteArray("stelvar-convert: The file list - holds NUL bytes")
                                            << QByteArray("a.h5\0b.h5\0", 10);
    // The good file beside it does not save the run: an empty list name is refused and not taken
    // as no list.
    QTest::newRow("unnamed file list") << QStringList({"--files-from", "", good}) << 2 << usage << QByteArray();
    QTest::newRow("output folder is a file") << QStringList({"-o", good, good}) << 2
                                             << QByteArray("stelvar-convert: The output folder is a file: ") << QByteArray();
    // Once, before any file, with the system's reason, which Windows words its own way.
#ifdef Q_OS_WIN
    const QString notAFolder;
#else
    // The system's text for a path that leads through a regular file, which good is in the row
    // below.
    const QString notAFolder = "Not a directory\n";
#endif
    QTest::newRow("output folder below a file") << QStringList({"-o", good + "/out", good, good}) << 1
                                                << ("Error: cannot create the output folder " + shown(good + "/out") + ": "
                                                    + notAFolder).toUtf8()
                                                << QByteArray();
    // This folder exists, so the failure comes from writing and not from creating it. The proc
    // file system takes no new files from root either, so the row also holds where the tests run
    // as root and plain permissions would not stop them.
    QTest::newRow("output folder not writable") << QStringList({"-o", "/proc/self", good, good}) << 1
                                                << QByteArray("Error: cannot write into the output folder /proc/self: ")
                                                << QByteArray();
}

// Standard error is not a terminal here: it stays empty unless the usage is wrong
// or a folder holds nothing to convert.
void TestStelvarConvert::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, errorStart);
    QFETCH(QByteArray, input);
#ifdef Q_OS_WIN
    if (QByteArray(QTest::currentDataTag()) == "output folder not writable")
        QSKIP("/proc/self is Linux's, and Wine, running as its user, enforces no access rules");
#endif
    // A fresh folder for each row, so that an "out" left by one row cannot mislead the check at
    // the end of another.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Result result = run(arguments, work.path(), input);
    QCOMPARE(result.exitCode, exitCode);
    // The two cases are needed because startsWith() is true for an empty prefix and would let
    // unexpected messages through. Two line ends leave room for a message and one more line.
    if (errorStart.isEmpty())
        QCOMPARE(result.err, QByteArray());
    else
        QVERIFY2(result.err.startsWith(errorStart) && result.err.count('\n') <= 2, result.err.constData());
    // An argument refused, or an output folder that cannot be used, ends the run before any file.
    if (exitCode == 2 || errorStart.startsWith("Error: cannot"))
        QCOMPARE(result.out, QByteArray());
    // Refused arguments must not leave an output folder behind. For the other exit codes this line
    // accepts both outcomes.
    QVERIFY(!QFile::exists(work.filePath("out")) || exitCode != 2);
}

// Two jobs make the same documents as one, with every file's lines together,
// and the output folder mirrors the subfolders.
void TestStelvarConvert::folderWithSeveralJobs()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // The two runs also cover both spellings of the options, -j and -o here, --jobs and
    // --output-dir in the next one.
    const Result one = run({"-j", "1", "-o", out.filePath("one"), recordings});
    const Result two = run({"--jobs", "2", "--output-dir", out.filePath("two"), recordings});
    // Two of the five files are broken, so both runs exit with 1 although the other three are
    // converted.
    QCOMPARE(one.exitCode, 1);
    QCOMPARE(two.exitCode, 1);

    const QStringList documents{"a.stlv", "day1/b.stlv", "day1/cell2/c.stlv"};
    // Has to come before the comparison of contents, because contents() gives the same empty bytes
    // for two missing files.
    QCOMPARE(filesBelow(out.filePath("one")), documents);
    QCOMPARE(filesBelow(out.filePath("two")), documents);
    for (const QString &document : documents)
        QCOMPARE(contents(out.filePath("two/" + document)), contents(out.filePath("one/" + document)));

    // One job goes in name order.
    const QList<QStringList> inOrder = blocks(one.out);
    // Three converted files and two failed ones. The size is settled here so that the loop below
    // can use at(i) without running past the end.
    QCOMPARE(inOrder.size(), 5);
    // Files below a folder are named by their path below it.
    const QStringList names = shown({"a.h5", "day1/b.h5", "day1/broken.h5", "day1/cell2/c.h5", "day2/truncated.h5"});
    // Block i has to speak of name i, in whichever of the three lines fits that file. Names are
    // ordered by character, so day1/b.h5 comes before day1/broken.h5 because '.' sorts before 'r'.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(inOrder.at(i).contains("Reading file: " + names.at(i))
                     || inOrder.at(i).contains("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: " + names.at(i))
                     || inOrder.at(i).contains("The HDF5 file is damaged or incomplete and cannot be read: " + names.at(i)),
                 qPrintable(names.at(i)));
    // The documents' paths aside, each file's lines are the same.
    QList<QStringList> together = blocks(QByteArray(two.out).replace(shown(out.filePath("two")).toUtf8(),
                                                                     shown(out.filePath("one")).toUtf8()));
    // With two jobs the files may finish in either order, so both lists are sorted before they are
    // compared. Whole blocks are compared, and a line that slipped into another file's block would
    // still be found.
    std::sort(together.begin(), together.end());
    QList<QStringList> sorted = inOrder;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(together, sorted);
}

// The planted document is plain text and no real document. That it survives shows that skipping
// goes by the file being there and not by what it holds.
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
    // The skipped file prints nothing without --verbose, so the only block belongs to the
    // converted one.
    QCOMPARE(blocks(result.out).size(), 1);
}

void TestStelvarConvert::jsonParses()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Result result = run({"--json", "-o", out.path(), recordings});
    QCOMPARE(result.exitCode, 1);
    QMap<QString, QJsonObject> byInput;
    // Without trimmed() the final line end would give one more, empty line, which does not parse
    // as JSON.
    for (const QByteArray &line : result.out.trimmed().split('\n')) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Keyed by the bare file name, which is unique across the subfolders. The map sorts its
        // keys, so the order in which the files finished does not matter below.
        byInput.insert(QFileInfo(object.value("input").toString()).fileName(), object);
    }
    QCOMPARE(byInput.keys(), QStringList({"a.h5", "b.h5", "broken.h5", "c.h5", "truncated.h5"}));

    const QJsonObject converted = byInput.value("a.h5");
    QCOMPARE(converted.value("output").toString(), shown(out.filePath("a.stlv")));
    QCOMPARE(converted.value("ok").toBool(), true);
    QCOMPARE(converted.value("skipped").toBool(), false);
    QCOMPARE(converted.value("log").toArray().last().toString(), QString("Successfully converted file to new Stelvar file"));
    QCOMPARE(converted.value("channels").toInt(), 2);
    QCOMPARE(converted.value("sweeps").toInt(), 9);
    QVERIFY(converted.value("seconds").toDouble() > 0);
    QCOMPARE(byInput.value("broken.h5").value("ok").toBool(), false);
}

// A lost sweep, a pipe, a dangling link, a name that is not UTF-8 and a
// folder where a document belongs: each gives one line and counts as failed,
// also with --quiet.
void TestStelvarConvert::nothingPassesInSilence()
{
    QTemporaryDir in;
    QTemporaryDir out;
    QVERIFY(in.isValid() && out.isValid());
    // The flag on the middle sweep makes it the one that is lost, hence "1 of 3" below. The other
    // two still make a document, but the file counts as failed.
    SampleRecording::oneChannel({{1, 2}, {3, 4}, {5, 6}}, {false, true, false}).write(in.filePath("lost.h5"));
    QVERIFY(QFile::copy(in.filePath("lost.h5"), in.filePath("folder.h5")));
    // A folder takes the name that the document needs. The run below uses --skip-existing and must
    // still report an error, so a folder may not pass for a document made earlier.
    QVERIFY(QDir().mkpath(out.filePath("folder.stlv")));
    QStringList expected{"Warning: 1 of 3 sweeps could not be read and is missing from the document",
                         "Error: Could not create a new file named: " + shown(out.filePath("folder.stlv"))};
    // Windows has no pipes in folders, no links that its programs follow
    // (QFile::link makes a shortcut) and no names outside Unicode.
#ifdef Q_OS_UNIX
    QCOMPARE(QProcess::execute("mkfifo", {in.filePath("pipe.h5")}), 0);
    // The link's target does not exist, so the name is found in the folder but leads to no file.
    QVERIFY(QFile::link(in.filePath("nowhere"), in.filePath("dangling.h5")));
    expected << "Error: not a regular file: " + shown(in.filePath("pipe.h5"))
             << "Error: not a regular file: " + shown(in.filePath("dangling.h5"));
    // Qt cannot name such a file: the shell makes it from its bytes.
    QProcess shell;
    shell.setWorkingDirectory(in.path());
    shell.start("sh", {"-c", "cp lost.h5 \"$(printf 'bad\\377.h5')\""});
    QVERIFY(shell.waitForFinished() && shell.exitCode() == 0);
#endif

    const Result result = run({"--quiet", "--skip-existing", "-o", out.path(), in.path()});
    QCOMPARE(result.exitCode, 1);
    const QString log = QString::fromUtf8(result.out);
    for (const QString &line : qAsConst(expected))
        QVERIFY2(log.contains(line + '\n'), qPrintable(line + " in\n" + log));
    // Without a raw listing (the platform fallback), Qt's listing leaves the name out.
    const bool listed = !DirectoryNames::undecodable(in.path()).isEmpty();
    // The path is compared only up to "/bad", because how the undecodable byte is shown is left
    // open here.
    if (listed) {
        QVERIFY2(log.contains("Error: the file name is not valid UTF-8 and cannot be opened: " + in.path() + "/bad"),
                 qPrintable(log));
    }
    QVERIFY(QFile::exists(out.filePath("lost.stlv")));
    // Each problem file gives one block. On Unix the four expected lines and the undecodable name
    // make five, without a raw listing there are four, and on Windows there are two.
    QCOMPARE(blocks(result.out).size(), expected.size() + (listed ? 1 : 0));

    // Left without --skip-existing, since the run above has made lost.stlv and the file would
    // otherwise be skipped and not reported on.
    const Result json = run({"--json", "-o", out.path(), in.filePath("lost.h5")});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(report.value("ok").toBool(), false);
    QCOMPARE(report.value("sweepsFailed").toInt(), 1);
    QCOMPARE(report.value("sweeps").toInt(), 2);
}

void TestStelvarConvert::shardsSplitTheList_data()
{
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<int>("shardCount");
    QTest::newRow("nothing") << 0 << 3;
    QTest::newRow("one part") << 5 << 1;
    QTest::newRow("one file, four parts") << 1 << 4;
    QTest::newRow("uneven") << 11 << 3;
    QTest::newRow("as many parts as files") << 6 << 6;
    QTest::newRow("more parts than files") << 4 << 7;
}

// Listing only walks, so empty files will do.
void TestStelvarConvert::shardsSplitTheList()
{
    QFETCH(int, fileCount);
    QFETCH(int, shardCount);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkdir("in"));
    // File 4 becomes in/day1/x_0004.h5. The files are spread over three folders, so the walk has
    // to put them in order across folders, and the padded numbers make text order and number order
    // agree within one.
    for (int i = 0; i < fileCount; ++i)
        writeBytes(work.filePath(QString("in/day%1/x_%2.h5").arg(i % 3).arg(i, 4, 10, QChar('0'))), "");

    const Result whole = run({"--list", "in"}, work.path());
    QCOMPARE(whole.exitCode, 0);
    const QStringList all = lines(whole.out);
    QCOMPARE(all.size(), fileCount);
    QStringList together;
    for (int k = 0; k < shardCount; ++k) {
        const Result part = run({"--list", "--shard", QString("%1/%2").arg(k).arg(shardCount), "in"}, work.path());
        QCOMPARE(part.exitCode, 0);
        // The check below divides whole numbers: 11 files in 3 parts give 11 / 3 = 3, so 4 files
        // in a part pass, and 4 files in 7 parts give 0, so a part holds one file or none.
        const QStringList files = lines(part.out);
        // Even parts, each in the list's order.
        QVERIFY(qAbs(files.size() - fileCount / shardCount) <= 1);
        QStringList inOrder = files;
        std::sort(inOrder.begin(), inOrder.end());
        QCOMPARE(files, inOrder);
        together += files;
    }
    std::sort(together.begin(), together.end());
    // Equal to the whole list only if no file is missing from the parts and none is in two of
    // them. As one side has just been sorted, this also holds the unsharded list to sorted order.
    QCOMPARE(together, all);
}

// "listed" names the files that exist and are to be listed and converted, in that order. An entry
// that is missing on disk shows only in the exit code.
void TestStelvarConvert::filesFrom_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("standard input") << QStringList({"--files-from", "-"}) << QByteArray("b.h5\n\n\nsub dir/a.h5\n")
                                    << QStringList({"b.h5", "sub dir/a.h5"}) << 0;
    // The list opens with an empty line and has no line end after its last name, and both must be
    // accepted. Paths given as arguments come before those from the list, although the option
    // stands first.
    QTest::newRow("a file, with arguments") << QStringList({"--files-from", "list.txt", "c.h5"})
                                            << QByteArray("\nsub dir/a.h5")
                                            << QStringList({"c.h5", "sub dir/a.h5"}) << 0;
    // The length 7 is given because a plain C string would end at the first NUL. The first NUL
    // closes the name before it, and the second makes an empty entry, which has to be ignored.
    QTest::newRow("NUL-separated") << QStringList({"-0", "--files-from", "-"})
                                   << lineBreakName + QByteArray("\0\0b.h5\0", 7)
                                   << QStringList({lineBreakName, "b.h5"}) << 0;
    // The entry after the missing one is still handled, so one bad line does not end the run.
    QTest::newRow("missing entry") << QStringList({"--files-from", "-"}) << QByteArray("missing.h5\nb.h5\n")
                                   << QStringList({"b.h5"}) << 1;
    // A list without names is a success with nothing to do, while a call without a path or a list
    // is a usage error.
    QTest::newRow("empty list") << QStringList({"--files-from", "-"}) << QByteArray("\n") << QStringList() << 0;
}

// The list is listed in its order, and converted as arguments would be.
void TestStelvarConvert::filesFrom()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, listed);
    QFETCH(int, exitCode);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The files are put in place for all rows alike, so a tool that looked at the folder and not
    // at the list would print names that the row does not expect.
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("sub dir/a.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("b.h5"));
    copy("acquired_without_scaling_coeffs_0001.h5", work.filePath("c.h5"));
    copy("acquired_without_scaling_coeffs_0001.h5", work.filePath(lineBreakName));
    // The same bytes also go to standard input in both runs. The row's arguments decide which of
    // the two the tool reads.
    writeBytes(work.filePath("list.txt"), list);

    const Result listing = run(QStringList{"--list"} + arguments, work.path(), list);
    QCOMPARE(listing.exitCode, exitCode);
    // With -0 the printed names end in NUL too, so a name with a line break comes back as one
    // entry.
    QCOMPARE(lines(listing.out, arguments.contains("-0") ? '\0' : '\n'), shown(listed));
    if (exitCode == 1)
        QCOMPARE(listing.err, QByteArray("Error: no such file or folder: missing.h5\n"));

    // One job keeps the results in the order of the list, which the comparison at the end of the
    // test needs.
    const Result conversion = run(QStringList{"--json", "-j", "1", "-o", "out"} + arguments, work.path(), list);
    QCOMPARE(conversion.exitCode, exitCode);
    QStringList inputs;
    for (const QString &line : lines(conversion.out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString output = object.value("output").toString();
        // "ok" has to agree with the disk in both directions: true needs an output path whose file
        // exists, false needs the path or the file to be absent. The path is relative to the
        // tool's working folder.
        QCOMPARE(object.value("ok").toBool(), !output.isEmpty() && QFile::exists(work.filePath(output)));
        if (object.value("ok").toBool())
            inputs.append(object.value("input").toString());
    }
    QCOMPARE(inputs, shown(listed));
}

void TestStelvarConvert::listLeavesOutExisting()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    for (const char *name : {"in/a.h5", "in/day1/b.h5", "in/day1/c.h5"})
        writeBytes(work.filePath(name), "");
    // The document's place mirrors the path below the folder that was named: in/day1/b.h5 becomes
    // out/day1/b.stlv, without "in".
    writeBytes(work.filePath("out/day1/b.stlv"), "done before");

    // Without --skip-existing the output folder has no effect on the list, so b.h5 is still in it.
    const Result all = run({"--list", "-o", "out", "in"}, work.path());
    QCOMPARE(lines(all.out), shown({"in/a.h5", "in/day1/b.h5", "in/day1/c.h5"}));
    const Result rest = run({"--list", "--skip-existing", "-o", "out", "in"}, work.path());
    QCOMPARE(rest.exitCode, 0);
    QCOMPARE(lines(rest.out), shown({"in/a.h5", "in/day1/c.h5"}));
    QCOMPARE(rest.err, QByteArray());
    // Nothing converted, nothing made.
    QCOMPARE(filesBelow(work.filePath("out")), QStringList({"day1/b.stlv"}));
}

// The last lines, as text on standard error or as a last JSON object, with
// the inputs that failed.
void TestStelvarConvert::summary()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Result json = run({"--json", "--summary", "-o", out.filePath("json"), recordings});
    QCOMPARE(json.exitCode, 1);
    // Sanitizer builds pass the library's own messages on to standard error.
    QVERIFY(!json.err.contains("Summary"));
    const QJsonObject last = QJsonDocument::fromJson(lines(json.out).last().toUtf8()).object();
    // The bytes in the summary are the sizes of the recordings that were converted, not of their
    // documents, and the failed files add nothing.
    qint64 convertedBytes = 0;
    for (const char *document : {"a.h5", "day1/b.h5", "day1/cell2/c.h5"})
        convertedBytes += QFileInfo(recordings + '/' + document).size();
    const QJsonArray failed{shown(recordings + "/day1/broken.h5"), shown(recordings + "/day2/truncated.h5")};
    // The whole object is compared, so a new field fails here until the test knows it. The seconds
    // differ from run to run, so they are taken from the object itself and only checked to be
    // above zero afterwards.
    QCOMPARE(last, QJsonObject({{"summary", true}, {"converted", 3}, {"failed", failed}, {"skipped", 0},
                                {"cancelled", 0}, {"bytes", double(convertedBytes)},
                                {"seconds", last.value("seconds")}}));
    QVERIFY(last.value("seconds").toDouble() > 0);

    // Uses the output folder of the first run again. Its three documents are skipped, while the
    // two broken files have none and are tried and fail once more.
    const Result text = run({"--summary", "--quiet", "--skip-existing", "-o", out.filePath("json"), recordings});
    QCOMPARE(text.exitCode, 1);
    QCOMPARE(text.err.count("Summary"), 1);
    // Skipped files add no bytes, hence 0.0 MB, while the time is left open.
    const QRegularExpression line("^Summary: 0 converted, 2 failed, 3 skipped; 0\\.0 MB in \\d+\\.\\d s$");
    const QStringList summaryLines = lines(text.err);
    // Looked up from the end, because a sanitizer build may put messages of its own in front.
    QVERIFY2(text.err.endsWith('\n') && summaryLines.size() >= 2
                 && line.match(summaryLines.at(summaryLines.size() - 2)).hasMatch(),
             text.err.constData());
    QCOMPARE(summaryLines.last(), shown("Failed: " + recordings + "/day1/broken.h5, " + recordings + "/day2/truncated.h5"));

    // Many are named one a line; nothing skipped is not said.
    const QStringList missing{"m1.h5", "m2.h5", "m3.h5", "m4.h5"};
    // Four failed inputs get a line each after "Failed:", while the two above shared one line.
    // None of these names exists in the working folder.
    const Result many = run(QStringList{"--summary"} + missing, out.path());
    QCOMPARE(many.exitCode, 1);
    const QStringList manyLines = lines(many.err);
    QVERIFY2(manyLines.first().startsWith("Summary: 0 converted, 4 failed; "), many.err.constData());
    QCOMPARE(manyLines.mid(1), QStringList({"Failed:", "  m1.h5", "  m2.h5", "  m3.h5", "  m4.h5"}));
}

// A document is made again only when its recording is newer, as rsync -u
// does; the files left alone are named only under --verbose.
void TestStelvarConvert::updateConvertsOnlyNewer()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("in/older.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("in/newer.h5"));
    copy("acquired_without_scaling_coeffs_0001.h5", work.filePath("in/new.h5"));
    // The recordings date from a day ago. Of the documents, older.stlv is set 60 seconds before
    // that and has to be made again, newer.stlv keeps the time of its writing just now and has to
    // stay, and new.h5 has none yet.
    const QDateTime recorded = QDateTime::currentDateTime().addDays(-1);
    for (const char *name : {"in/older.h5", "in/newer.h5", "in/new.h5"}) {
        QFile file(work.filePath(name));
        // ReadWrite, because WriteOnly alone would empty the recording. The time can only be set
        // on an open file.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(recorded, QFileDevice::FileModificationTime));
    }
    for (const char *name : {"out/older.stlv", "out/newer.stlv"})
        writeBytes(work.filePath(name), "made before");
    QFile older(work.filePath("out/older.stlv"));
    QVERIFY(older.open(QIODevice::ReadWrite)
            && older.setFileTime(recorded.addSecs(-60), QFileDevice::FileModificationTime));
    // Closed before the tool runs, since Windows can refuse to replace a file that is held open.
    older.close();

    const Result listing = run({"--list", "--update", "-o", "out", "in"}, work.path());
    QCOMPARE(lines(listing.out), shown({"in/new.h5", "in/older.h5"}));
    const Result quiet = run({"--update", "-j", "1", "-o", "out", "in"}, work.path());
    QCOMPARE(quiet.exitCode, 0);
    // Two files are converted, and newer.h5 is passed over without a line of its own.
    QCOMPARE(blocks(quiet.out).size(), 2);
    QVERIFY(!quiet.out.contains("newer.h5"));
    QCOMPARE(contents(work.filePath("out/newer.stlv")), QByteArray("made before"));
    QVERIFY(contents(work.filePath("out/older.stlv")) != QByteArray("made before"));
    QVERIFY(QFile::exists(work.filePath("out/new.stlv")));

    // Now every document is up to date.
    const Result verbose = run({"--update", "--verbose", "-o", "out", "in"}, work.path());
    QCOMPARE(verbose.exitCode, 0);
    QCOMPARE(blocks(verbose.out), QList<QStringList>({{"Skipped (document up to date): new.h5"},
                                                      {"Skipped (document up to date): newer.h5"},
                                                      {"Skipped (document up to date): older.h5"}}));
    // The same state gives another reason under this option, as only the document's presence is
    // looked at and not its time.
    const Result existing = run({"--skip-existing", "--verbose", "-o", "out", "in/new.h5"}, work.path());
    QCOMPARE(blocks(existing.out), QList<QStringList>({{"Skipped (document exists): new.h5"}}));
}

// The first input makes the document; the second fails with a line naming both.
void TestStelvarConvert::sameDocumentNamesBothInputs()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("day1/a.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("day2/a.h5"));

    // Files named directly go into the output folder by their bare name, so both recordings claim
    // out/a.stlv, and with one job the first argument gets it. The third argument is the first one
    // spelled differently and must be recognised as such, or it would be reported as a clash with
    // itself.
    const Result result = run({"-j", "1", "-o", "out", "day1/a.h5", "day2/a.h5", "day1/../day1/a.h5"}, work.path());
    QCOMPARE(result.exitCode, 1);
    const QList<QStringList> files = blocks(result.out);
    // The same file named twice is converted once.
    QCOMPARE(files.size(), 2);
    QVERIFY(files.contains({shown("Error: day2/a.h5 has the same document as day1/a.h5: out/a.stlv")}));
    QCOMPARE(filesBelow(work.filePath("out")), QStringList({"a.stlv"}));
}

// Every file gets the --info shape, so that a script never meets a sweep count
// where it expects the sweeps.
void TestStelvarConvert::infoJsonForEveryFile()
{
    const Result result = run({"--info", "--json", "-j", "1", recordings + "/a.h5", recordings + "/day1/broken.h5",
                               recordings + "/missing.h5", recordings + "/day2/truncated.h5"});
    QCOMPARE(result.exitCode, 1);
    const QStringList objects = lines(result.out);
    QCOMPARE(objects.size(), 4);
    QStringList errors;
    for (const QString &line : objects) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(object.value("sweeps").isArray() && object.value("channels").isArray(), qPrintable(line));
        // Only a.h5 can be read. The ending goes through shown() because the tool prints paths in
        // the platform's own form.
        const bool readable = object.value("input").toString().endsWith(shown("/a.h5"));
        QCOMPARE(object.value("ok").toBool(), readable);
        // Each object has either "ok" set to true or an error text, so a script can test either
        // field.
        QCOMPARE(object.value("error").isString(), !readable);
        errors.append(object.value("error").toString());
    }
    QVERIFY(errors.contains("Error: no such file or folder: " + shown(recordings + "/missing.h5")));
}

// --help is where the JSON fields are told: every field the objects carry is named there.
void TestStelvarConvert::helpNamesEveryJsonField()
{
    const Result help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    // Line breaks and indents become single blanks, so the search below does not depend on how the
    // help is wrapped.
    const QString text = QString::fromUtf8(help.out).simplified();
    const QString good = recordings + "/a.h5";
    // Written below dir but outside recordings, which has to stay as it is for other tests.
    // --summary adds the last object, whose fields are checked too.
    QStringList objects = lines(run({"--json", "--summary", "-o", dir.filePath("help"), good}).out);
    objects += lines(run({"--info", "--json", good}).out);
    for (const QString &line : objects) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        QStringList keys = object.keys();
        // In a conversion report these two are plain numbers. toArray() then gives an empty array
        // and nothing is added, so one loop serves both kinds of object.
        for (const char *nested : {"channels", "sweeps"}) {
            for (const QJsonValue &value : object.value(nested).toArray())
                keys += value.toObject().keys();
        }
        // Matches whole words only, so that "ok" is not taken as named because the help has a word
        // such as "token".
        for (const QString &key : keys)
            QVERIFY2(QRegularExpression("\\b" + key + "\\b").match(text).hasMatch(), qPrintable(key));
    }
    for (const char *option : {"--update", "--verbose", "--skip-existing", "--summary", "--info", "-0,"})
        QVERIFY2(text.contains(option), option);
}

// The README's recipe for several machines, with this machine as the only host.
void TestStelvarConvert::gnuParallelRecipe()
{
#ifdef Q_OS_WIN
    QSKIP("GNU parallel and bash are not Windows programs");
#endif
    // A missing parallel is a failure here and not a skip, so the recipe cannot go untested
    // unnoticed.
    QVERIFY2(!QStandardPaths::findExecutable("parallel").isEmpty(), "GNU parallel is missing: run scripts/setup");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("archive/cell1/a.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("archive/cell2/b.h5"));

    QProcess shell;
    shell.setWorkingDirectory(work.path());
    // seq feeds the numbers 0 to 3, and {} turns them into the parts 0/4 to 3/4. The ":" stands
    // for this machine. Two recordings in four parts leave at least two parts empty, and these
    // must exit with 0 or the shell's exit code would not be 0.
    shell.start("bash", {"-c", "seq 0 3 | parallel --sshlogin 2/: --joblog convert.log --resume-failed "
                               + QString(STELVAR_CONVERT_PROGRAM) + " --shard {}/4 --skip-existing "
                               "--output-dir out --jobs 1 --quiet --summary archive"});
    QVERIFY(shell.waitForFinished(patience));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput(), QByteArray());
    QCOMPARE(shell.readAllStandardError().count("Summary: "), 4);
    QCOMPARE(filesBelow(work.filePath("out")), QStringList({"cell1/a.stlv", "cell2/b.stlv"}));
    // The job log has one heading line and one line for each of the four parts.
    QCOMPARE(contents(work.filePath("convert.log")).count('\n'), 5);
}

void TestStelvarConvert::unicodeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    // Names that a Windows code page may not hold (an umlaut in a Japanese
    // one, kanji in a Western one), for the recording and the output folder.
    for (const char *name : {"Messung ü 1", "記録"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << false;
        QTest::newRow((QByteArray(name) + ", listed").constData()) << QString::fromUtf8(name) << true;
    }
}

// From the command line or a file list through a worker to the library and
// back to the log.
void TestStelvarConvert::unicodeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, listed);
    // The library gets file names in UTF-8.
    if (FileNameBytes::encode(name) != name.toUtf8())
        QSKIP("file names are not UTF-8 in this locale");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath(name + ".h5"));

    // The list has to hold the name in the bytes that the file system uses, while Qt encodes the
    // argument in the other case by itself.
    const Result result = listed ? run({"-o", name, "--files-from", "-"}, work.path(), FileNameBytes::encode(name + ".h5\n"))
                                 : run({"-o", name, name + ".h5"}, work.path());
    QCOMPARE(result.exitCode, 0);
    const QList<QStringList> log = blocks(result.out);
    QCOMPARE(log.size(), 1);
    // The three lines are the recording's name, the document's name with what follows it, and the
    // success line.
    QCOMPARE(log.first().size(), 3);
    QCOMPARE(log.first().first(), "Reading file: " + name + ".h5");
    QVERIFY2(log.first().at(1).contains(name + ".stlv: "), qUtf8Printable(log.first().at(1)));
    QCOMPARE(log.first().last(), QString("Successfully converted file to new Stelvar file"));
    QStringList expected({name + ".h5", name + "/" + name + ".stlv"});
    expected.sort();
    QCOMPARE(filesBelow(work.path()), expected);
}

void TestStelvarConvert::terminationLeavesNothing_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("toGroup");
#ifdef Q_OS_WIN
    // Workers have no console: only the tool gets these.
    QTest::newRow("Ctrl+C") << "C" << false;
    QTest::newRow("Ctrl+Break") << "BREAK" << false;
    QTest::newRow("console closed") << "CLOSE" << false;
#else
    // A terminal's Ctrl+C reaches the workers too.
    QTest::newRow("Ctrl+C") << "INT" << true;
    // Here the signal goes to the tool alone, so it has to see to its worker itself. In the other
    // two rows the worker gets the signal at the same time.
    QTest::newRow("SIGTERM") << "TERM" << false;
    QTest::newRow("SIGTERM to the group") << "TERM" << true;
#endif
}

// Stopped while its worker holds the second file: the file before it stays
// converted, nothing else appears, and the exit status says interrupted.
void TestStelvarConvert::terminationLeavesNothing()
{
    QFETCH(QString, signal);
    QFETCH(bool, toGroup);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("a_first.h5"));
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("b_held.h5"));
    copy("30_kHz_sampling_rate_0p913_0001.h5", work.filePath("c_last.h5"));
    // Declared before process and therefore destroyed after it, so the programs are not deleted
    // while the tool may still run.
    QTemporaryDir programs;
    const QString tool = toolWithFaultyWorker(programs);
    QVERIFY(!tool.isEmpty());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Names the file on which the substitute worker stops and waits, and reaches it through the
    // environment of the tool.
    environment.insert("STELVAR_STALL_ON", "b_held.h5");
    process.setProcessEnvironment(environment);
    // One job in name order puts the files into three different states: a_first.h5 is done,
    // b_held.h5 is with the worker and c_last.h5 is waiting. No output folder is given, so
    // documents and leftovers would appear beside the recordings.
    startAsForegroundJob(process, tool, {"-j", "1", work.path()});
    QByteArray out;
    // The first separator ends the block of a_first.h5, and the signal may be sent from then on.
    // Reading on for more would only wait out patience, since the second file does not finish.
    while (!out.contains("------") && process.waitForReadyRead(patience))
        out += process.readAllStandardOutput();
    QVERIFY(out.contains("------"));
    QVERIFY(interrupt(process, signal, toGroup));
    QVERIFY(process.waitForFinished(patience));
    out += process.readAllStandardOutput();
    // The tool has to catch the signal and leave by itself. Dying from it would count as a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // By shell custom 128 plus the signal's number, here 2 for an interrupt. The tool gives the
    // same code for SIGTERM, where the custom would be 143.
    QCOMPARE(process.exitCode(), 130);
    // A signal to the group can end the worker as well, and that must not be reported as a worker
    // that failed.
    QVERIFY(!out.contains("unexpectedly"));
    // As the window says it.
    QVERIFY2(out.endsWith("Cancelled: b_held.h5\n------\nNot converted (cancelled): c_last.h5\n"), out.constData());
    // Since filesBelow() also lists hidden files, a half-written document of b_held.h5 would be
    // seen under a temporary name too.
    QCOMPARE(filesBelow(work.path()), QStringList({"a_first.h5", "a_first.stlv", "b_held.h5", "c_last.h5"}));
}

// A picture per readable recording, in the documents' places under the
// output folder, the same bytes on every run; a file that cannot be read
// gives its lines and no picture, and pictures there are skipped like documents.
// Where no runtime folder is set (cron, ssh) the tool prints nothing else.
void TestStelvarConvert::plotDrawsEachRecording()
{
    // Changes this test program's own environment, which the tool inherits. It is not set again,
    // so tests that run later go without it as well.
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QStringList drawn{"a.png", "day1/b.png", "day1/cell2/c.png"};
    QByteArrayList first;
    for (const QString &folder : {QString("one"), QString("two")}) {
        // Two jobs, so the pictures have to come out the same whichever file finishes first.
        const Result result = run({"--plot", "--plot-size", "800x400", "-j", "2", "-o", out.filePath(folder), recordings});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(!result.err.contains("QStandardPaths"), result.err.constData());
#ifndef STELVAR_SANITIZE
        // The sanitizer build passes the workers' standard error on, the
        // library's own messages with the sanitizer's.
        QCOMPARE(result.err, QByteArray());
#endif
        QVERIFY2(result.out.contains("Wrote picture "), result.out.constData());
        QVERIFY(result.out.contains(shown("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: day1/broken.h5").toUtf8()));
        QVERIFY(!QFile::exists(out.filePath(folder + "/day1/broken.png")));
        QVERIFY(!QFile::exists(out.filePath(folder + "/day2/truncated.png")));
        for (int i = 0; i < drawn.size(); ++i) {
            // A PNG starts with a signature of 8 bytes, then 4 bytes of length and 4 of chunk
            // type, so the width is at offset 16 and the height at 20. 0x320 is 800 and 0x190 is
            // 400, as asked for. A missing picture reads as empty and already fails at the
            // signature.
            const QByteArray png = contents(out.filePath(folder + "/" + drawn.at(i)));
            QVERIFY2(png.startsWith("\x89PNG\r\n\x1a\n"), qPrintable(drawn.at(i)));
            // The header's width and height, big-endian.
            QCOMPARE(png.mid(16, 8), QByteArray::fromHex("0000032000000190"));
            // The first folder fills the list from 0 to 3 entries. In the second folder it is
            // full, so picture i is compared with entry i, which works because both rounds go
            // through drawn in the same order.
            if (first.size() < drawn.size())
                first.append(png);
            else
                QVERIFY2(png == first.at(i), qPrintable(drawn.at(i) + " differs between runs"));
        }
    }
    // No size is given, so the default would apply, yet the pictures are skipped: their presence
    // counts and not their size. The two broken files have no picture and are not among the three.
    const Result again = run({"--plot", "--skip-existing", "--verbose", "-o", out.filePath("one"), recordings});
    QCOMPARE(again.out.count("Skipped (picture exists)"), 3);
}

// A worker that sends 200 lines of 100,000 characters in every file, two
// files at once: each file's lines come out together, each cut with its mark,
// as text and as JSON, and nothing is lost of the files' own lines.
void TestStelvarConvert::chattyWorkerPrintsWholeCutBlocks()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("a.h5"));
    copy("multiple_sweeps_multiple_channels_0001-0009.h5", work.filePath("b.h5"));
    QTemporaryDir programs;
    const QString tool = toolWithFaultyWorker(programs);
    QVERIFY(!tool.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("STELVAR_FAULT", "chatter");
    for (const bool json : {false, true}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Each form gets its own output folder, so the second run does not meet the documents of
        // the first. These folders lie inside the input folder, which does no harm because they
        // hold no .h5 files.
        process.start(tool, QStringList{"-j", "2", "-o", work.filePath(json ? "json" : "text")}
                                    + (json ? QStringList{"--json"} : QStringList{}) + QStringList{work.path()});
        // Gets four times the usual wait, as two files with 200 lines of 100,000 characters make
        // 40 million characters for the workers to send.
        QVERIFY(process.waitForFinished(4 * patience));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), 0);
        // Both forms are brought into one shape, a file's lines followed by "------", so that the
        // checks below serve text and JSON alike.
        QStringList blocks;
        if (json) {
            for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
                const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
                QStringList log;
                for (const QJsonValue &value : object.value("log").toArray())
                    log.append(value.toString());
                // The talkative lines count as warnings, so the JSON report has to hold all 200 of
                // them here as well as in its log.
                QCOMPARE(object.value("warnings").toArray().size(), 200);
                blocks.append(log.join('\n') + "\n------");
            }
        } else {
            // The separator is lost in the split and put back by the loop. The empty piece after
            // the last one is skipped, so it does not count as a block.
            blocks = out.split("\n------\n", Qt::SkipEmptyParts);
            for (QString &block : blocks)
                block += "\n------";
        }
        QCOMPARE(blocks.size(), 2);
        for (const QString &block : blocks) {
            const QStringList lines = block.split('\n');
            QVERIFY2(lines.first().startsWith("Reading file: "), qPrintable(lines.first()));
            const QString name = lines.first().mid(int(strlen("Reading file: ")));
            QVERIFY(lines.contains("Successfully converted file to new Stelvar file"));
            // Also the number that the next line must carry. A lost, repeated or swapped line
            // therefore fails at once, and not just in the count at the end.
            int chatter = 0;
            for (const QString &line : lines) {
                if (!line.startsWith("Warning: chatter "))
                    continue;
                const QString start = QString("Warning: chatter %1 ").arg(chatter);
                QCOMPARE(line, LogText::cut(start + QString(100000, 'x')));
                QVERIFY(line.endsWith(QString::fromUtf8("\u2026 [cut: %1 more characters]")
                                              .arg(start.size() + 100000 - LogText::mostLineCharacters)));
                ++chatter;
            }
            // Catches lines that are missing at the end, which the running number alone would not
            // show.
            QCOMPARE(chatter, 200);
            QVERIFY2(!block.contains("Reading file: " + QString(name == "a.h5" ? "b.h5" : "a.h5")), qPrintable(name));
        }
    }
}

// Makes a main() with a QCoreApplication, so the tests need no display. The include after it
// brings in the meta-object code, which has to be compiled here because the class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestStelvarConvert)
#include "tst_stelvarConvert.moc"
