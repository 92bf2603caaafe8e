/*
 * Tests the converter window from end to end: recordings in temporary folders are dropped or
 * picked, a worker process converts them, and the log, the documents, the progress and the
 * settings are checked. ExposedConverter opens up the window's protected parts, and waitUntilIdle
 * runs the event loop until the list is done. A modal dialog blocks the call that opens it, so its
 * answer is armed beforehand with onNextDialog. For cancelling and quitting, a test worker stalls
 * in the middle of a file. The settings live in a temporary store, emptied before each test.
 */
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif
#include "Hdf5Fixture.h"
#include "NativePath.h"
#include "SampleRecording.h"
#include "platform/WorkerFiles.h"
#include "ui/ConversionProgress.h"
#include "ui/FileConverter.h"
#include "ui/OutputFolderDialog.h"

#include <H5public.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

namespace {

// A QVERIFY that fails here ends just this helper: the test is marked as failed, but the caller
// runs on. The bytes are written out when the file object goes out of scope.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened gives the same empty result as an empty one. childProcessCount
// relies on this for entries of /proc that have no stat file and for processes that end in the
// meantime.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processes whose parent is this one, finished ones not yet reaped included.
int childProcessCount()
{
    int count = 0;
#ifdef Q_OS_WIN
    // Workers only: the system may start helpers of its own.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        count += entry.th32ParentProcessID == GetCurrentProcessId()
                && QString::fromWCharArray(entry.szExeFile).endsWith("stelvar-convert.exe", Qt::CaseInsensitive);
    CloseHandle(snapshot);
#else
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = readText("/proc/" + pid + "/stat");
        // State and parent follow the command name, which may hold spaces.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        count += fields.size() > 1 && fields.at(1) == self;
    }
#endif
    return count;
}

// Runs the action on the next modal dialog of the given type once it is shown.
template <typename Dialog, typename Action>
void onNextDialog(Action action)
{
    // Looks again every 10 ms through the event loop, which the dialog's exec() keeps running.
    // Call it before the step that opens the dialog, because that step returns after the dialog
    // has closed. A dialog of another type is left alone, so waiters for two types can be armed
    // together. Whatever the action refers to must still exist when the dialog comes.
    QTimer::singleShot(10, [action] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget()))
            action(dialog);
        else
            onNextDialog<Dialog>(action);
    });
}

// Picks path in a file dialog and accepts, as a person does: a folder by
// going into it with the name field empty, a file by typing its whole path.
// Nothing is left to the name field as the dialog fills it itself (from the
// folder it opened in, once that has been read, and only while the field has
// no focus), which a loaded machine decides.
void pickInDialog(QFileDialog *dialog, const QString &path)
{
    // The object name of the field in the toolkit's own file dialog. A native dialog has no such
    // child, so this depends on the attribute set in initTestCase.
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    const QFileDialog::FileMode mode = dialog->fileMode();
    // With the modes for files ruled out, the dialog is one that picks a folder.
    const bool folder = mode != QFileDialog::AnyFile && mode != QFileDialog::ExistingFile
            && mode != QFileDialog::ExistingFiles;
    dialog->setDirectory(folder ? path : QFileInfo(path).absolutePath());
    name->setText(folder ? QString() : path);
    // QFileDialog makes accept() protected, QDialog has it public. The call is virtual, so it
    // still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
}

// Clicks the button of the next message box, and keeps its title and text
// (with the informative text after it).
void answerNextMessageBox(QMessageBox::StandardButton button, QString *title, QString *text)
{
    // The lambda copies the pointers, not the strings, so title and text must exist until the box
    // is answered. They are filled before the click, which closes the box. trimmed() removes the
    // space left over when there is no informative text.
    onNextDialog<QMessageBox>([=](QMessageBox *box) {
        *title = box->windowTitle();
        *text = (box->text() + ' ' + box->informativeText()).trimmed();
        box->button(button)->click();
    });
}

// What a label shows, as a screen reader gets it: markup rendered, when the
// label takes its text for markup, is gone.
QString shownText(QLabel *label)
{
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(label);
    // Without an accessible interface the result is a text that no test expects, so the test fails
    // with a readable message.
    return shown ? shown->text(QAccessible::Name) : QString("(no accessible label)");
}

// The summary and the failed files: the lines from "Summary: " on, without
// the time taken.
QStringList summaryLines(const QStringList &log)
{
    QStringList lines;
    // Searches from the end, so a log with several lists gives the summary of the latest. Without
    // a summary the result is empty, and the value(0) in windowAndToolAgree then gives an empty
    // string.
    for (int at = log.size() - 1; at >= 0 && lines.isEmpty(); --at) {
        if (log.at(at).startsWith("Summary: "))
            lines = log.mid(at);
    }
    // The time differs from run to run: "Summary: 2 converted, 1 failed; 0.0 MB in 0.4 s" becomes
    // "Summary: 2 converted, 1 failed; 0.0 MB".
    if (!lines.isEmpty())
        lines.first().remove(QRegularExpression(" in [0-9.:]+( s)?$"));
    return lines;
}

}

// The window under test with its protected members within reach. Several accessors go by position,
// so a new entry or label can shift them: fileMenuItem counts separators as well, and the first
// two labels of the progress area are taken for the current file and the whole list.
class ExposedConverter : public FileConverter
{
public:
    // Tests that need a file to hang pass the program of the faulty worker here.
    explicit ExposedConverter(const QString &program = STELVAR_CONVERT_PROGRAM) : FileConverter(program) {}

    using FileConverter::dropEvent;
    using FileConverter::processFiles;
    int counter() const { return filesConverted; }
    QMenuBar *bar() const { return menuBar; }
    QAction *exit() const { return exitAction; }
    QAction *aboutItem() const { return aboutAction; }
    QAction *fileMenuItem(int index) const { return fileMenu->actions().at(index); }
    // An empty log gives a list of one empty string, not an empty list.
    QStringList log() const { return toPlainText().split('\n'); }
    QString statusLine() const { return findChild<QLabel *>("statusLine")->text(); }
    // Compares the whole text, ampersand included, and gives null when no entry has it.
    QAction *editMenuItem(const QString &text) const
    {
        for (QAction *action : editMenu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    ConversionProgress *progress() const { return findChild<ConversionProgress *>(); }
    QString progressText() const { return progress()->findChild<QLabel *>()->text(); }
    QString overallText() const { return progress()->findChildren<QLabel *>().at(1)->text(); }
    int progressValue() const { return progress()->findChild<QProgressBar *>()->value(); }
    // Runs the event loop, which the list needs to move on, for at most two minutes. False means
    // that the window was still converting then.
    bool waitUntilIdle() { return QTest::qWaitFor([this] { return !isConverting(); }, 120000); }
};

// The test worker holds the window's next file in the middle of its
// conversion, its document partly written, until it is cancelled.
void holdFirstFile(ExposedConverter &window)
{
    // Call this before any files are given to the window: the first file starts at once, and the
    // fault has to be set by then.
    auto *worker = window.findChild<WorkerClient *>();
    QVERIFY(worker);
    worker->setFaultForTesting(WorkerProtocol::Fault::Stall);
    // Ten minutes, far beyond the two of waitUntilIdle, so that a held file is ended by cancelling
    // and not by the time limit for stalls.
    worker->setStallTimeout(600000);
}

class TestFileConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void titleAndPlaceholder();
    void fileMenuHoldsTheConvertAction();
    void counterIsRead_data();
    void counterIsRead();
    void exitClosesTheWindow();
    void dropsAreConvertedInOrder();
    void droppedFoldersGiveTheirRecordings();
    void convertFolderPicksAFolder();
    void aboutBoxTellsWhatAndWhere();
    void cancelMidFile_data();
    void cancelMidFile();
    void exitDuringConversion_data();
    void exitDuringConversion();
    void digitalInputsAreRemembered();
    void batchCases_data();
    void batchCases();
    void windowAndToolAgree_data();
    void windowAndToolAgree();
    void outputFolderIsChosenAndRemembered();
    void nwbIsChosenAndRemembered();
    void cancelAsksFirst_data();
    void cancelAsksFirst();
    void questionHoldsTheList_data();
    void questionHoldsTheList();
    void markupInANameShowsLiterally();
    void logCanBeSavedAndCleared();
    void dialogsStartInTheFolderUsedLast_data();
    void dialogsStartInTheFolderUsedLast();

private:
    // Holds the settings store for the whole run; it is removed with the test object.
    QTemporaryDir settingsDir;
    // Folder of the recording on which conversions are stopped. Two tests compare its whole list
    // of files with held.h5 and held.stlv, so nothing else may be put here.
    QTemporaryDir heldDir;
    QString heldRecording;
};

// The order counts: format and path are set before the first QSettings object is made, and the
// check of the store's file name comes before any test, because init() clears that store. If the
// check fails, Qt Test skips the test functions, and the user's own settings are not emptied.
void TestFileConverter::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // A file of our own on every system: the native store of Windows is the
    // registry, which setPath cannot move.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // As the program does at start: the settings store is keyed by the identity.
    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setApplicationName("StelvarFileConverter");
    QVERIFY(QSettings().fileName().startsWith(settingsDir.path()));
    // The tests answer the toolkit's own dialogs; a system's native ones
    // (Windows) are out of their reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    // Held in the middle of its conversion by the test worker (holdFirstFile).
    QVERIFY(heldDir.isValid());
    heldRecording = heldDir.filePath("held.h5");
    // ramp takes the number of sweeps, then the scans in each: two sweeps of 1000 scans.
    SampleRecording::ramp(2, 1000).write(heldRecording);
}

// Qt Test calls this before each test function and each row of its table, so a counter, folder or
// switch remembered by one does not reach the next.
void TestFileConverter::init()
{
    QSettings().clear();
}

void TestFileConverter::titleAndPlaceholder()
{
    ExposedConverter window;
    QCOMPARE(window.windowTitle(),
             QString("Drag acquired data files here to convert them to another format"));
    QCOMPARE(window.placeholderText(), QString("Drag files here...\n\n"));
}

void TestFileConverter::fileMenuHoldsTheConvertAction()
{
    ExposedConverter window;
    QCOMPARE(window.findChildren<QMenuBar *>().size(), 1);

    const QList<QAction *> menus = window.bar()->actions();
    QCOMPARE(menus.size(), 4);
    const QList<QAction *> file = menus.at(0)->menu()->actions();
    // Both separators are counted. Other tests reach Convert Folder at index 1 and Output Folder
    // at index 4 by this order, so they have to follow when an entry is inserted.
    QCOMPARE(file.size(), 9);
    QCOMPARE(file.at(0)->text(), QString("C&onvert WaveSurfer Files..."));
    QCOMPARE(file.at(0)->statusTip(), QString("Convert one or more WaveSurfer files to Stelvar format"));
    QCOMPARE(file.at(0)->shortcut(), QKeySequence(QKeySequence::Open));
    QVERIFY(file.at(0)->isEnabled());
    QCOMPARE(file.at(1)->text(), QString("Convert &Folder..."));
    QVERIFY(file.at(1)->isEnabled());
    QCOMPARE(file.at(2)->text(), QString("&Preview Recording..."));
    QVERIFY(file.at(3)->isSeparator());
    QCOMPARE(file.at(4)->text(), QString("Output Folder..."));
    QCOMPARE(file.at(5)->text(), QString("Write &NWB Files"));
    QCOMPARE(file.at(6)->text(), QString("NWB &Metadata..."));
    QVERIFY(file.at(7)->isSeparator());
    QCOMPARE(file.at(8)->text(), QString("E&xit"));

    // Exactly one open action exists (the base class's was never made), also
    // after a second set-up call.
    const auto openActions = [&window] {
        // Counts the actions that carry the open shortcut. With two of them the key would be
        // ambiguous, and Qt would trigger neither.
        int count = 0;
        for (QAction *action : window.findChildren<QAction *>())
            count += action->shortcut() == QKeySequence(QKeySequence::Open);
        return count;
    };
    QCOMPARE(openActions(), 1);
    window.setUpActions();
    QCOMPARE(openActions(), 1);
    QCOMPARE(window.findChildren<QMenuBar *>().size(), 1);
}

void TestFileConverter::counterIsRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    // An invalid QVariant stands for a key that was never written. Text counts when it reads as a
    // number, as "17" does, while "many" falls back to 0.
    QTest::newRow("missing") << QVariant() << 0;
    QTest::newRow("stored number") << QVariant(2) << 2;
    QTest::newRow("stored as text") << QVariant("17") << 17;
    QTest::newRow("text that is not a number") << QVariant("many") << 0;
}

void TestFileConverter::counterIsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);

    if (stored.isValid()) {
        // The settings object is gone before the window is made, which reads the counter as it is
        // constructed.
        QSettings settings;
        settings.setValue("numberOfFilesConverted", stored);
    }
    ExposedConverter window;
    QCOMPARE(window.counter(), expected);
}

void TestFileConverter::exitClosesTheWindow()
{
    ExposedConverter window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Nothing is being converted, so the window closes without a question; exitDuringConversion
    // covers the other case.
    window.exit()->trigger();
    QVERIFY(!window.isVisible());
}

// The log holds one block per file, in drop order; a drop during a
// conversion is queued behind it and counted in the progress.
void TestFileConverter::dropsAreConvertedInOrder()
{
    QTemporaryDir dir;
    const QString one = dir.filePath("one.h5");
    const QString notes = dir.filePath("notes.h5");
    const QString two = dir.filePath("two.h5");
    // 100 scans at 10 kHz make the 0.01 s expected in the log.
    SampleRecording::ramp(2, 100).write(one);
    writeText(notes, "not a recording\n");
    SampleRecording::ramp(1, 100).write(two);

    ExposedConverter window;
    QMimeData first;
    first.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(notes)});
    QDropEvent firstDrop(QPointF(10, 10), Qt::CopyAction, &first, Qt::LeftButton, Qt::NoModifier);
    // The first file is taken up inside the drop itself, as the checks after it show, but no event
    // loop runs before waitUntilIdle. The second drop therefore meets a list that is still
    // running, however fast the worker is.
    window.dropEvent(&firstDrop);
    QVERIFY(window.isConverting());
    QVERIFY(!window.progress()->isHidden());
    QCOMPARE(window.progressText(), QString("Converting one.h5 (file 1 of 2)"));

    QMimeData second;
    second.setUrls({QUrl::fromLocalFile(two)});
    QDropEvent secondDrop(QPointF(10, 10), Qt::CopyAction, &second, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&secondDrop);
    // The total grows from 2 to 3, while the running file keeps its place.
    QCOMPARE(window.progressText(), QString("Converting one.h5 (file 1 of 3)"));

    QVERIFY(window.waitUntilIdle());
    const QString notWaveSurfer = "Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ";
    const QString wrote = "Wrote %1: 1 channel (Vm mV), %2 of 0.01 s at 10 kHz, %3 kB";
    const QStringList log = window.log();
    // The three files take 4, 3 and 4 lines, which fill 0 to 10, so the summary stands at 11 and
    // the failed file at 12. A shorter log makes value() give an empty string, which does not
    // match.
    QVERIFY(QRegularExpression("^Summary: 2 converted, 1 failed; 0\\.0 MB in \\d+\\.\\d s$").match(log.value(11)).hasMatch());
    QCOMPARE(log.mid(12), QStringList({"Failed: notes.h5"}));
    QCOMPARE(log.mid(0, 11), shown({"Reading file: one.h5",
                                        wrote.arg(dir.filePath("one.stlv"), "2 sweeps", "2.1"),
                                        "Successfully converted file to new Stelvar file", "------",
                                        notWaveSurfer + notes, notWaveSurfer + "notes.h5", "------",
                                        "Reading file: two.h5",
                                        wrote.arg(dir.filePath("two.stlv"), "1 sweep", "1.1"),
                                        "Successfully converted file to new Stelvar file", "------"}));
    // The counter starts at 0 with the emptied settings and leaves out notes.h5, which failed.
    QCOMPARE(window.counter(), 2);
    // The progress area may go a little later than the conversion ends, hence the wait.
    QTRY_VERIFY(window.progress()->isHidden());
}

// Below a folder: its recordings in name order, named by their paths below
// it, hidden ones left out and a linked folder walked once; a folder without
// any says so in its turn.
void TestFileConverter::droppedFoldersGiveTheirRecordings()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("day1");
    const QString empty = dir.filePath("empty");
    QVERIFY(QDir().mkpath(folder + "/cell2") && QDir().mkpath(folder + "/.trash") && QDir().mkpath(empty));
    SampleRecording::ramp(1, 100).write(folder + "/b.h5");
    SampleRecording::ramp(1, 100).write(folder + "/cell2/a.h5");
    SampleRecording::ramp(1, 100).write(folder + "/.trash/old.h5");
    SampleRecording::ramp(1, 100).write(folder + "/.hidden.h5");
    writeText(folder + "/notes.txt", "not a recording\n");
    // The link leads to cell2 again. Walked as a folder of its own, it would bring a.h5 into the
    // list a second time.
    QVERIFY(QFile::link(folder + "/cell2", folder + "/same-cell"));

    ExposedConverter window;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(empty)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&drop);
    // The three are b.h5, cell2/a.h5 and the empty folder, which takes a place in the list though
    // it has nothing to convert.
    QCOMPARE(window.progressText(), QString("Converting b.h5 (file 1 of 3)"));
    QVERIFY(window.waitUntilIdle());

    const QString converted = "Successfully converted file to new Stelvar file";
    const QString wrote = "Wrote %1: 1 channel (Vm mV), 1 sweep of 0.01 s at 10 kHz, 1.1 kB";
    // The empty folder counts neither as converted nor as failed.
    QVERIFY(window.log().last().startsWith("Summary: 2 converted, 0 failed; "));
    QCOMPARE(window.log().mid(0, 10), shown({"Reading file: b.h5", wrote.arg(folder + "/b.stlv"), converted, "------",
                                        "Reading file: cell2/a.h5", wrote.arg(folder + "/cell2/a.stlv"), converted,
                                        "------",
                                        "No WaveSurfer files (.h5) below the folder: " + empty, "------"}));
    QVERIFY(QFileInfo::exists(folder + "/b.stlv"));
    QVERIFY(QFileInfo::exists(folder + "/cell2/a.stlv"));
    QVERIFY(!QFileInfo::exists(folder + "/.trash/old.stlv"));
    QVERIFY(!QFileInfo::exists(folder + "/.hidden.stlv"));
    QCOMPARE(window.counter(), 2);
}

void TestFileConverter::convertFolderPicksAFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("picked");
    QVERIFY(QDir().mkpath(folder + "/cell1"));
    SampleRecording::ramp(1, 100).write(folder + "/cell1/x.h5");

    ExposedConverter window;
    // Armed first, because trigger() below does not return until the dialog is closed.
    onNextDialog<QFileDialog>([folder](QFileDialog *dialog) { pickInDialog(dialog, folder); });
    window.fileMenuItem(1)->trigger();
    QVERIFY(window.waitUntilIdle());
    // The name is relative to the folder picked and leaves out that folder's own name.
    QCOMPARE(window.log().first(), shown("Reading file: cell1/x.h5"));
    QVERIFY(QFileInfo::exists(folder + "/cell1/x.stlv"));
}

void TestFileConverter::aboutBoxTellsWhatAndWhere()
{
    // Has to be stored before the window is made, since the window reads it at its start.
    QSettings().setValue("numberOfFilesConverted", 5);
    ExposedConverter window;
    QString title, text;
    answerNextMessageBox(QMessageBox::Ok, &title, &text);
    window.aboutItem()->trigger();

    QCOMPARE(title, QString("About Stelvar File Converter"));
    unsigned major = 0, minor = 0, release = 0;
    // Asks the library actually loaded, at run time, so the box is compared with that version.
    QVERIFY(H5get_libversion(&major, &minor, &release) >= 0);
    // The path of the settings is escaped because the box holds HTML; a path with an ampersand
    // would otherwise not be found in it.
    const QStringList parts = {
        "Stelvar File Converter " STELVAR_VERSION,
        "Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv) or NWB files (.nwb).",
        "Qt " + QString(qVersion()),
        QString("HDF5 %1.%2.%3").arg(major).arg(minor).arg(release),
        "Files converted so far: 5, counted in " + shown(QSettings().fileName()).toHtmlEscaped(),
        "MIT License"};
    for (const QString &part : parts)
        QVERIFY2(text.contains(part), qPrintable(part + " is not in: " + text));
}

void TestFileConverter::cancelMidFile_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc key") << true;
}

// The file being converted leaves no document and the older one untouched;
// the rest of the list is named, and the next drop converts as usual.
void TestFileConverter::cancelMidFile()
{
    QFETCH(bool, byEscape);
    const QString older = heldDir.filePath("held.stlv");
    // Stands where the new document would go. If the new one were written straight into this file,
    // the text would be lost by the time of the cancel.
    writeText(older, "older document");
    QTemporaryDir dir;
    const QString next = dir.filePath("next.h5");
    SampleRecording::ramp(1, 100).write(next);

    ExposedConverter window(STELVAR_FAULTY_WORKER_PROGRAM);
    holdFirstFile(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // later.h5 does not exist. The log says nothing of that, because the list is stopped before
    // its turn comes.
    window.processFiles({heldRecording, next, dir.filePath("later.h5")});
    // Waits until the worker has reported the file, so that the cancel falls into its conversion.
    QTRY_VERIFY(window.log().contains("Reading file: held.h5"));
    QCOMPARE(window.progressText(), QString("Converting held.h5 (file 1 of 3)"));
    QVERIFY(window.overallText().startsWith("0 of 3 files, "));
    QString title, question;
    answerNextMessageBox(QMessageBox::Yes, &title, &question);
    if (byEscape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        QTest::mouseClick(window.progress()->findChild<QPushButton *>(), Qt::LeftButton);
    // The click or key press returns after the question was answered. By now the queue is given
    // up, so the total has dropped from 3 to 1, while the running file is still being stopped.
    QCOMPARE(window.progressText(), QString("Cancelling held.h5 (file 1 of 1)"));

    QVERIFY(window.waitUntilIdle());
    QCOMPARE(question, QString("Stop converting? held.h5 and 2 queued files will not be converted."));
    QCOMPARE(window.log().mid(0, 4), QStringList({"Reading file: held.h5", "Cancelled: held.h5", "------",
                                                  "Not converted (cancelled): next.h5, later.h5"}));
    // The running file and the two queued ones make 3 cancelled, and none of them counts as
    // failed.
    QVERIFY(window.log().value(4).startsWith("Summary: 0 converted, 0 failed, 3 cancelled; 0.0 MB in "));
    QCOMPARE(window.log().size(), 5);
    QCOMPARE(readText(older), QByteArray("older document"));
    // No third name may appear: whatever had been written of the new document is gone.
    QCOMPARE(QDir(heldDir.path()).entryList(QDir::Files), QStringList({"held.h5", "held.stlv"}));
    QVERIFY(!QFileInfo::exists(dir.filePath("next.stlv")));
    QCOMPARE(window.counter(), 0);
    QTRY_VERIFY(window.progress()->isHidden());

    // The next list starts apart from the cancelled one.
    window.processFiles({next});
    // The fault held a single file, so the same window and the same worker program now bring
    // next.h5 to its end.
    QVERIFY(window.waitUntilIdle());
    // The cancelled list left five lines, 0 to 4, so the separator before the new list stands at
    // index 5.
    QCOMPARE(window.log().mid(5, 2), QStringList({"------", "Reading file: next.h5"}));
    QCOMPARE(window.counter(), 1);
    QVERIFY(QFileInfo::exists(dir.filePath("next.stlv")));
}

void TestFileConverter::exitDuringConversion_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("Yes: stop and quit") << true;
    QTest::newRow("No: keep converting") << false;
}

// Exit asks first. Yes cancels the running file and waits for its worker: no
// document, no process left. No leaves window and conversion as they were.
void TestFileConverter::exitDuringConversion()
{
    QFETCH(bool, stop);
    const QString older = heldDir.filePath("held.stlv");
    writeText(older, "older document");

    ExposedConverter window(STELVAR_FAULTY_WORKER_PROGRAM);
    holdFirstFile(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.processFiles({heldRecording});
    QTRY_VERIFY(window.log().contains("Reading file: held.h5"));
    // The one child is the worker; the same count tells later whether it is still there.
    QCOMPARE(childProcessCount(), 1);

    QString title, question, lost;
    // The lambda may refer to these locals because trigger() returns after the box has been
    // answered.
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        lost = box->informativeText();
        box->button(stop ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    window.exit()->trigger();
    QCOMPARE(question, QString("A conversion is running. Stop it and quit?"));
    QCOMPARE(lost, QString("held.h5 will not be converted."));
    QCOMPARE(window.isVisible(), !stop);
    if (stop) {
        // There is no waiting here: zero as soon as trigger() returns means that the window itself
        // waited for its worker. Where /proc is read, a worker that ended without being reaped
        // would still be counted.
        QCOMPARE(childProcessCount(), 0);
    } else {
        QVERIFY(window.isConverting());
        QCOMPARE(childProcessCount(), 1);
        QCOMPARE(window.log(), QStringList({"Reading file: held.h5"}));
        // Stops the held file without a question; otherwise it would outlast waitUntilIdle.
        window.cancelConversions();
    }
    QVERIFY(window.waitUntilIdle());
    QCOMPARE(readText(older), QByteArray("older document"));
    QCOMPARE(QDir(heldDir.path()).entryList(QDir::Files), QStringList({"held.h5", "held.stlv"}));
    QCOMPARE(window.counter(), 0);
}

// Edit > Include Digital Inputs: off at first, remembered in the settings,
// and followed by the next file converted.
void TestFileConverter::digitalInputsAreRemembered()
{
    // The two channels differ in name, unit, scale and coefficients, and their samples differ too,
    // so channels taken for one another would change the document's bytes.
    SampleRecording recording;
    recording.names = QStringList{"Vm", "Im"};
    recording.units = QStringList{"mV", "pA"};
    recording.scales = {0.1, 2.5};
    recording.coefficients = {{0.0, 1.0}, {0.5, 2.0}};
    recording.lineNames = QStringList{"Camera", "Laser", "Trigger"};
    recording.lineActive = {1, 1, 1};
    recording.sweeps.append({{SampleRecording::samples(200, 1), SampleRecording::samples(200, 2)},
                        SampleRecording::bitsOf(200, 3, 0), false});
    QTemporaryDir dir;
    const QString input = dir.filePath("lines.h5");
    recording.write(input);
    // Takes the last entry of the Edit menu and gives null unless it has this text and can be
    // checked. An entry added behind it makes the test fail here.
    const auto digitalAction = [](ExposedConverter &window) {
        const QList<QAction *> edit = window.bar()->actions().at(1)->menu()->actions();
        QAction *action = edit.last();
        return action->text() == "Include &Digital Inputs" && action->isCheckable() ? action : nullptr;
    };
    // Each call writes the same lines.stlv, so a later document has to replace the earlier one. A
    // timeout gives empty bytes, which match no expected document.
    const auto converted = [&](ExposedConverter &window) {
        window.processFiles({input});
        return window.waitUntilIdle() ? readText(dir.filePath("lines.stlv")) : QByteArray();
    };
    {
        // This window is gone before the next one is made, so the second can know of the choice
        // through the settings alone.
        ExposedConverter window;
        QAction *action = digitalAction(window);
        QVERIFY(action);
        QVERIFY(!action->isChecked());
        QVERIFY(!window.statusLine().contains("digital"));
        QVERIFY(converted(window) == recording.expectedDocument({0}, false));
        // The window names its own switch for the lines left out.
        QVERIFY(window.log().contains("Note: 3 digital input lines not converted (Camera, Laser, Trigger): "
                                      "use Edit > Include Digital Inputs"));
        action->trigger();
        // The choice is stored at the click, while the window is still open, and not when it
        // closes.
        QCOMPARE(QSettings().value("includeDigitalInputs").toBool(), true);
        QVERIFY(window.statusLine().endsWith("; digital input lines are included"));
    }
    ExposedConverter window;
    QAction *action = digitalAction(window);
    QVERIFY(action);
    QVERIFY(action->isChecked());
    QVERIFY(converted(window) == recording.expectedDocument({0}, true));
    action->trigger();
    QCOMPARE(QSettings().value("includeDigitalInputs").toBool(), false);
    QVERIFY(converted(window) == recording.expectedDocument({0}, false));
}

void TestFileConverter::batchCases_data()
{
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QStringList>("recordings");
    QTest::addColumn<QStringList>("damaged");
    QTest::addColumn<QStringList>("dropped");
    // The beginnings of lines the log must hold, in this order; %d is the
    // test's folder.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<QStringList>("noDocuments");

    // The folder "in" is dropped whole: what lies below it keeps its subfolders under "out", but
    // without "in" itself. The file dropped alone goes to the top, and nothing may appear beside
    // the recordings.
    QTest::newRow("output folder: a folder's subfolders mirrored, a loose file at the top")
        << "out" << QStringList{"in/a.h5", "in/cell2/b.h5", "loose.h5"} << QStringList() << QStringList{"in", "loose.h5"}
        << QStringList{"Reading file: a.h5", "Wrote %d/out/a.stlv: ", "Reading file: cell2/b.h5",
                       "Wrote %d/out/cell2/b.stlv: ", "Reading file: loose.h5", "Wrote %d/out/loose.stlv: ",
                       "Summary: 3 converted, 0 failed; "}
        << QStringList{"out/a.stlv", "out/cell2/b.stlv", "out/loose.stlv"}
        << QStringList{"in/a.stlv", "in/cell2/b.stlv", "loose.stlv"};
    QTest::newRow("missing path: the real cause")
        << "" << QStringList() << QStringList() << QStringList{"gone.h5"}
        << QStringList{"Error: no such file or folder: %d/gone.h5", "------", "Summary: 0 converted, 1 failed; ",
                       "Failed: gone.h5"}
        << QStringList() << QStringList{"gone.stlv"};
    // The first line carries the library's own words, so just its beginning is compared; the line
    // after it is the one written for the user.
    QTest::newRow("damaged file: the library's text, then a plain line")
        << "" << QStringList() << QStringList{"cut.h5"} << QStringList{"cut.h5"}
        << QStringList{"Error: ", "The HDF5 file is damaged or incomplete and cannot be read: cut.h5", "------",
                       "Summary: 0 converted, 1 failed; ", "Failed: cut.h5"}
        << QStringList() << QStringList{"cut.stlv"};
    // The folder gives a.h5 and the damaged c.h5; then come b.h5 and the missing gone.h5. That
    // makes two converted and two failed, named in the order of the list.
    QTest::newRow("summary and failed files after a list")
        << "" << QStringList{"day1/a.h5", "b.h5"} << QStringList{"day1/c.h5"} << QStringList{"day1", "b.h5", "gone.h5"}
        << QStringList{"Reading file: a.h5", "Successfully", "The HDF5 file is damaged or incomplete", "Reading file: b.h5",
                       "Error: no such file or folder: ", "Summary: 2 converted, 2 failed; ", "Failed: c.h5, gone.h5"}
        << QStringList{"day1/a.stlv", "b.stlv"} << QStringList{"day1/c.stlv"};
    // Two failed names are joined by a comma in the row above, while four get an indented line
    // each.
    QTest::newRow("more than a few failed: one per line")
        << "" << QStringList() << QStringList() << QStringList{"gone1.h5", "gone2.h5", "gone3.h5", "gone4.h5"}
        << QStringList{"Summary: 0 converted, 4 failed; ", "Failed:", "  gone1.h5", "  gone2.h5", "  gone3.h5",
                       "  gone4.h5"}
        << QStringList() << QStringList();
}

// Lists of files through the window as a user drops them: where documents
// go, what each file's lines say first, and how the list went.
void TestFileConverter::batchCases()
{
    QFETCH(QString, outputFolder);
    QFETCH(QStringList, recordings);
    QFETCH(QStringList, damaged);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, documents);
    QFETCH(QStringList, noDocuments);
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const QString &recording : recordings + damaged) {
        // For a name without a folder path() is ".", which mkpath accepts because it exists.
        QVERIFY(root.mkpath(QFileInfo(recording).path()));
        SampleRecording::ramp(1, 100).write(root.filePath(recording));
    }
    // Cut short, as a copy that stopped half-way: the signature is there.
    for (const QString &recording : damaged) {
        QFile file(root.filePath(recording));
        QVERIFY(file.resize(file.size() / 2));
    }
    // Set before the window is made. The folder itself is not created here, so documents found in
    // it show that the conversion creates it.
    if (!outputFolder.isEmpty())
        QSettings().setValue("outputFolder", root.filePath(outputFolder));

    ExposedConverter window;
    QStringList paths;
    for (const QString &path : dropped)
        paths.append(root.filePath(path));
    window.processFiles(paths);
    QVERIFY(window.waitUntilIdle());

    const QStringList log = window.log();
    // Walks through the log once: the expected lines must come in this order, with any others
    // allowed between them. Beginnings are compared, so "Summary: 3 converted, 0 failed; " matches
    // whatever size and time follow.
    int at = 0;
    for (const QString &line : lines) {
        const QString start = shown(QString(line).replace("%d", dir.path()));
        while (at < log.size() && !log.at(at).startsWith(start))
            ++at;
        QVERIFY2(at < log.size(), qPrintable(start + " is not in order in:\n" + log.join('\n')));
        // Steps past the line just matched, so that one line of the log cannot satisfy two
        // expectations.
        ++at;
    }
    for (const QString &document : documents)
        QVERIFY2(QFileInfo(root.filePath(document)).isFile(), qPrintable(document));
    for (const QString &document : noDocuments)
        QVERIFY2(!QFileInfo::exists(root.filePath(document)), qPrintable(document));
}

void TestFileConverter::windowAndToolAgree_data()
{
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QStringList>("given");
    // The summary without its time, and lines both must show; %d is the
    // test's folder.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("documents");

    // Both inputs lead to out/run1.stlv. The one given first gets the document, and the other
    // fails with an error that names both inputs and the document.
    QTest::newRow("two recordings of one name into one folder: the second is refused")
        << "out" << QStringList{"a/run1.h5", "b/run1.h5"} << "Summary: 1 converted, 1 failed; 0.0 MB"
        << QStringList{"Error: %d/b/run1.h5 has the same document as %d/a/run1.h5: %d/out/run1.stlv"}
        << QStringList{"out/run1.stlv"};
    QTest::newRow("the same file given twice is converted once")
        << "" << QStringList{"whole.h5", "whole.h5"} << "Summary: 1 converted, 0 failed; 0.0 MB" << QStringList()
        << QStringList{"whole.stlv"};
    // The empty folder gets a line of its own but is no failure, so the missing file is the one
    // that failed.
    QTest::newRow("a missing path and an empty folder")
        << "" << QStringList{"gone.h5", "empty", "whole.h5"} << "Summary: 1 converted, 1 failed; 0.0 MB"
        << QStringList{"Error: no such file or folder: %d/gone.h5", "No WaveSurfer files (.h5) below the folder: %d/empty"}
        << QStringList{"whole.stlv"};
    // The document is written with the two sweeps left and is expected to exist, yet its file
    // counts as failed, because a sweep is missing.
    QTest::newRow("a document that lost its middle sweep fails")
        << "" << QStringList{"whole.h5", "middle.h5"} << "Summary: 1 converted, 1 failed; 0.0 MB"
        << QStringList{"Warning: 1 of 3 sweeps could not be read and is missing from the document"}
        << QStringList{"whole.stlv", "middle.stlv"};
    QTest::newRow("a damaged file fails alone")
        << "" << QStringList{"cut.h5", "whole.h5"} << "Summary: 1 converted, 1 failed; 0.0 MB"
        << QStringList{"The HDF5 file is damaged or incomplete and cannot be read: cut.h5"}
        << QStringList{"whole.stlv"};
}

// One batch under both front ends: the same inputs give the same lines, the
// same outcome for each file and the same counts, in the window's log and
// from the tool. Each runs in a folder of its own.
void TestFileConverter::windowAndToolAgree()
{
    QFETCH(QString, outputFolder);
    QFETCH(QStringList, given);
    QFETCH(QString, summary);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, documents);
    QTemporaryDir windowDir;
    QTemporaryDir toolDir;
    // Builds the same tree in both folders, whichever files the row uses. A failed QVERIFY ends
    // this lambda and not the test.
    const auto prepare = [&](const QString &root) {
        const QDir dir(root);
        QVERIFY(dir.mkpath("a") && dir.mkpath("b") && dir.mkpath("empty"));
        SampleRecording::ramp(3, 100).write(dir.filePath("whole.h5"));
        SampleRecording::ramp(1, 100).write(dir.filePath("a/run1.h5"));
        SampleRecording::ramp(1, 100).write(dir.filePath("b/run1.h5"));
        // The flags mark the second of three sweeps as the one that cannot be read.
        SampleRecording::oneChannel({{1, 2}, {3, 4}, {5, 6}}, {false, true, false}).write(dir.filePath("middle.h5"));
        SampleRecording::ramp(1, 100).write(dir.filePath("cut.h5"));
        QFile cut(dir.filePath("cut.h5"));
        QVERIFY(cut.resize(cut.size() / 2));
    };
    const auto paths = [&](const QString &root) {
        QStringList absolute;
        for (const QString &name : given)
            absolute.append(QDir(root).filePath(name));
        return absolute;
    };
    // The lines of the files, the folder's own path in place of %d.
    const auto filesLines = [](QStringList log, const QString &root) {
        // indexOf wants the expression to match the whole line, hence the ".*" at its end. Without
        // a summary it gives -1, and mid(0, -1) returns the list whole; that suits the tool's
        // standard output, as its summary is looked for among the error lines.
        log = log.mid(0, log.indexOf(QRegularExpression("^Summary: .*")));
        // The two runs differ in the folder they work in; with "%d" in its place their lines can
        // be compared.
        return log.replaceInStrings(QDir::toNativeSeparators(root), "%d");
    };
    prepare(windowDir.path());
    prepare(toolDir.path());

    if (!outputFolder.isEmpty())
        QSettings().setValue("outputFolder", QDir(windowDir.path()).filePath(outputFolder));
    ExposedConverter window;
    window.processFiles(paths(windowDir.path()));
    QVERIFY(window.waitUntilIdle());
    // The window's part is done; the tool gets its folder through --output-dir instead.
    QSettings().remove("outputFolder");
    const QStringList windowLines = filesLines(window.log(), windowDir.path());

    QProcess tool;
    // With one job the tool's lines come file after file in the order given, as the window's log
    // has them.
    QStringList arguments{"--summary", "--jobs", "1"};
    if (!outputFolder.isEmpty())
        arguments << "--output-dir" << QDir(toolDir.path()).filePath(outputFolder);
    tool.start(STELVAR_CONVERT_PROGRAM, arguments + paths(toolDir.path()));
    QVERIFY(tool.waitForFinished(60000));
    // One failed file is enough for exit code 1, even when others were converted; the row's
    // summary tells which code applies.
    QCOMPARE(tool.exitCode(), summary.contains(" 0 failed") ? 0 : 1);
    // Empty pieces are dropped from the error lines. The standard output below is handled
    // differently: it loses just its final line feed, so that empty lines within it stay and can
    // be compared.
    const QStringList errors = QString::fromUtf8(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    // The tool names a folder without recordings beside its output.
    // Lines may end in a line feed of their own, which the window shows as an empty line.
    QStringList toolLines = filesLines(QString::fromUtf8(tool.readAllStandardOutput()).chopped(1).split('\n'),
                                       toolDir.path());
    for (const QString &line : filesLines(errors, toolDir.path())) {
        if (line.startsWith("No WaveSurfer files")) {
            // The window logs this line in its turn and puts a separator after it. Here it is
            // inserted at the window's position together with that separator, so that one
            // comparison covers the content and the order of all lines.
            const int at = windowLines.indexOf(line);
            QVERIFY2(at >= 0, qPrintable(line));
            toolLines.insert(at, line);
            toolLines.insert(at + 1, "------");
        }
    }
    QCOMPARE(toolLines, windowLines);
    for (const QString &line : lines)
        QVERIFY2(windowLines.contains(shown(line)), qPrintable(line + " is not in:\n" + windowLines.join('\n')));
    QCOMPARE(summaryLines(window.log()).value(0), summary);
    QCOMPARE(summaryLines(errors).value(0), summary);
    for (const QString &document : documents) {
        QVERIFY2(QFileInfo(QDir(windowDir.path()).filePath(document)).isFile(), qPrintable(document));
        QVERIFY2(QFileInfo(QDir(toolDir.path()).filePath(document)).isFile(), qPrintable(document));
    }
}

// File > Output Folder...: shown in the status line and kept for the next start.
void TestFileConverter::outputFolderIsChosenAndRemembered()
{
    QTemporaryDir dir;
    // Button 0 stands for documents beside each recording, button 1 for one folder. An empty
    // folder name selects the first. The answer is armed before the menu entry at index 4 opens
    // the dialog.
    const auto choose = [](ExposedConverter &window, const QString &folder) {
        onNextDialog<OutputFolderDialog>([folder](OutputFolderDialog *dialog) {
            dialog->findChildren<QRadioButton *>().at(folder.isEmpty() ? 0 : 1)->setChecked(true);
            dialog->findChild<QLineEdit *>()->setText(folder);
            dialog->accept();
        });
        window.fileMenuItem(4)->trigger();
    };
    const QString beside = "Documents are written beside each recording";
    {
        ExposedConverter window;
        QCOMPARE(window.statusLine(), beside);
        choose(window, dir.path());
        QCOMPARE(window.statusLine(), "Documents are written into " + QDir::toNativeSeparators(dir.path()));
    }
    // Made after the first window is gone, so the folder it shows comes from the settings.
    ExposedConverter window;
    QCOMPARE(window.statusLine(), "Documents are written into " + QDir::toNativeSeparators(dir.path()));
    choose(window, QString());
    QCOMPARE(window.statusLine(), beside);
    QCOMPARE(QSettings().value("outputFolder").toString(), QString());
}

// File > Write NWB Files: NAME.nwb where the document would go, said in the
// status line and kept for the next start; a metadata file that cannot be
// read is refused with its reason and none is kept.
void TestFileConverter::nwbIsChosenAndRemembered()
{
    if (!WorkerFiles::writesDocuments())
        QSKIP("NWB files cannot be written on this system yet");
    QTemporaryDir dir;
    SampleRecording::ramp(1, 100).write(dir.filePath("run1.h5"));
    // This is well-formed JSON, but the subject is a number, so the refusal has to come from a
    // look at the content and not from the parser.
    writeText(dir.filePath("bad.json"), "{\"subject\": 3}");
    const auto nwbItem = [](ExposedConverter &window) {
        for (QAction *action : window.findChildren<QAction *>()) {
            if (action->text() == "Write &NWB Files")
                return action;
        }
        // The cast gives both returns the same type; with a bare nullptr the deduced types would
        // differ and the lambda would not compile.
        return static_cast<QAction *>(nullptr);
    };
    {
        ExposedConverter window;
        QVERIFY(nwbItem(window) && !nwbItem(window)->isChecked());
        nwbItem(window)->trigger();
        QVERIFY(window.statusLine().endsWith("; as NWB files (.nwb), without metadata"));
        QString title, problem;
        // Both answers are armed before the dialog opens. The waiter for the message box passes
        // over the file dialog, since its type differs, and answers the box that reports the
        // problem.
        answerNextMessageBox(QMessageBox::Ok, &title, &problem);
        onNextDialog<QFileDialog>([&](QFileDialog *dialog) { pickInDialog(dialog, dir.filePath("bad.json")); });
        for (QAction *action : window.findChildren<QAction *>()) {
            if (action->text() == "NWB &Metadata...")
                action->trigger();
        }
        QTRY_VERIFY(!problem.isEmpty());
        QVERIFY2(problem.contains("bad.json"), qPrintable(problem));
        QCOMPARE(QSettings().value("nwbMetadata").toString(), QString());
    }
    ExposedConverter window;
    // The switch was set in the window above, so finding it checked here shows that it was stored.
    QVERIFY(nwbItem(window)->isChecked());
    window.processFiles({dir.filePath("run1.h5")});
    QVERIFY(window.waitUntilIdle());
    QVERIFY2(window.log().contains("Successfully converted file to new NWB file"), qPrintable(window.log().join('\n')));
    // The path is escaped because characters such as its dots have a meaning of their own in an
    // expression. The ^ makes the line begin with it.
    QVERIFY2(!window.log().filter(QRegularExpression("^" + QRegularExpression::escape(shown("Wrote " + dir.filePath("run1.nwb") + ": ")))).isEmpty(),
             qPrintable(window.log().join("\n")));
    QVERIFY(QFileInfo(dir.filePath("run1.nwb")).isFile());
    QVERIFY(!QFileInfo::exists(dir.filePath("run1.stlv")));
    // Switching back stores the other format under its name; the key is not removed.
    nwbItem(window)->trigger();
    QCOMPARE(QSettings().value("outputFormat").toString(), QString("stlv"));
}

void TestFileConverter::cancelAsksFirst_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Cancel button, answered No") << false;
    QTest::newRow("Esc key, answered with Esc") << true;
}

// Esc and Cancel ask before anything is lost; No, the default, and Esc in
// the question leave the list converting.
void TestFileConverter::cancelAsksFirst()
{
    QFETCH(bool, byEscape);
    ExposedConverter window(STELVAR_FAULTY_WORKER_PROGRAM);
    holdFirstFile(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTemporaryDir dir;
    window.processFiles({heldRecording, dir.filePath("next.h5")});
    QTRY_VERIFY(window.log().contains("Reading file: held.h5"));

    QString question;
    // Starts as false, so the test also fails when no question appears.
    bool noIsDefault = false;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        question = box->text() + ' ' + box->informativeText();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        if (byEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::No)->click();
    });
    if (byEscape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        QTest::mouseClick(window.progress()->findChild<QPushButton *>(), Qt::LeftButton);
    // One queued file is named in the singular; with two, cancelMidFile expects "2 queued files".
    QCOMPARE(question, QString("Stop converting? held.h5 and 1 queued file will not be converted."));
    QVERIFY(noIsDefault);
    QVERIFY(window.isConverting());
    // The total is still 2, whereas a Yes would cut the queue and bring it down to 1.
    QCOMPARE(window.progressText(), QString("Converting held.h5 (file 1 of 2)"));
    QCOMPARE(window.log(), QStringList({"Reading file: held.h5"}));
    // Ends the held file directly. next.h5 was never written, but the list stops before its turn.
    window.cancelConversions();
    QVERIFY(window.waitUntilIdle());
}

void TestFileConverter::questionHoldsTheList_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("summary");
    // The list for Yes begins with a line that stands before the summary in the log, the list for
    // No with the summary itself. questionHoldsTheList uses this difference.
    const QStringList stopped{"Not converted (cancelled): a.h5, b.h5", "Summary: 0 converted, 1 failed, 2 cancelled; 0.0 MB",
                              "Failed: stall.h5"};
    const QStringList converted{"Summary: 2 converted, 1 failed; 0.0 MB", "Failed: stall.h5"};
    QTest::newRow("Stop converting? Yes") << false << true << stopped;
    QTest::newRow("Stop converting? No") << false << false << converted;
    QTest::newRow("Stop it and quit? Yes") << true << true << stopped;
    QTest::newRow("Stop it and quit? No") << true << false << converted;
}

// While either question is open no file starts, though the running one may
// end behind it (here it stalls, and the stall ends it); what the question
// says follows, so that it is still true when answered.
void TestFileConverter::questionHoldsTheList()
{
    QFETCH(bool, quit);
    QFETCH(bool, stop);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    QStringList paths;
    for (const char *name : {"stall.h5", "a.h5", "b.h5"}) {
        paths.append(dir.filePath(name));
        SampleRecording::ramp(1, 100).write(paths.last());
    }
    ExposedConverter window(STELVAR_FAULTY_WORKER_PROGRAM);
    auto *worker = window.findChild<WorkerClient *>();
    worker->setFaultForTesting(WorkerProtocol::Fault::Stall);
    // Half a second, so that the stalled file is ended while the question is still open.
    worker->setStallTimeout(500);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.processFiles(paths);

    QString before, after;
    // Starts as true, so that the check below fails if the answer to the question never ran.
    bool startedBehind = true;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        before = box->text() + ' ' + box->informativeText();
        // The separator closes the block of stall.h5, which shows that the running file has ended
        // behind the box.
        QTRY_VERIFY(window.log().contains("------"));
        // The next file would start from the event loop, were it let.
        QCoreApplication::processEvents();
        startedBehind = window.log().contains("Reading file: a.h5");
        after = box->text() + ' ' + box->informativeText();
        box->button(stop ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // The two ways lead to different questions. Both calls return after the box has been answered,
    // so the checks below see the outcome.
    if (quit)
        window.close();
    else
        QTest::keyClick(&window, Qt::Key_Escape);
    const QString question = quit ? "A conversion is running. Stop it and quit? " : "Stop converting? ";
    QCOMPARE(before, question + "stall.h5 and 2 queued files will not be converted.");
    QVERIFY(!startedBehind);
    // stall.h5 has ended and is no longer at risk, so a.h5 has moved up as the file to be lost,
    // with b.h5 queued behind it.
    QCOMPARE(after, question + "a.h5 and 1 queued file will not be converted.");
    QVERIFY(window.log().contains("Error: the conversion stopped unexpectedly, the file may be damaged: stall.h5"));
    QVERIFY(window.waitUntilIdle());
    const QStringList log = window.log();
    // summaryLines begins at "Summary: ", so after a Yes the first expected entry, which stands
    // above that line, is skipped.
    QCOMPARE(summaryLines(log), summary.mid(stop ? 1 : 0));
    // After a Yes the first entry is a whole line of the log. After a No it is the summary without
    // its time, which equals no line of the log, so contains() gives false.
    QCOMPARE(log.contains(summary.first()), stop);
    QCOMPARE(window.isVisible(), !(quit && stop));
    QCOMPARE(QFileInfo::exists(dir.filePath("a.stlv")), !stop);
}

// Edit > Select All, Save Log... (plain text) and Clear Log.
// A file name is text wherever the window shows it: in the progress line
// and in the question before stopping, markup in it is neither drawn nor
// fetched.
void TestFileConverter::markupInANameShowsLiterally()
{
    const QString name = "<b>bold <img src=x>.h5";
    QTemporaryDir dir;
    SampleRecording::ramp(1, 100).write(dir.filePath(name));
    ExposedConverter window(STELVAR_FAULTY_WORKER_PROGRAM);
    window.findChild<WorkerClient *>()->setFaultForTesting(WorkerProtocol::Fault::Stall);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.processFiles({dir.filePath(name)});
    QTRY_VERIFY(window.log().contains("Reading file: " + name));
    // Had the label drawn the markup, the tags would be missing from its accessible name, so an
    // equal text shows that it is treated as plain text.
    QCOMPARE(shownText(window.progress()->findChild<QLabel *>()), "Converting " + name + " (file 1 of 1)");

    // Within this function the list hides the helper of the same name that other tests call.
    QStringList shown;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            shown.append(shownText(label));
        // Yes ends the stalled file, so the test need not wait for a time limit.
        box->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY2(shown.contains(name + " will not be converted."), qPrintable(shown.join(" | ")));
    QVERIFY(window.waitUntilIdle());
}

// The lines are appended directly, without any conversion. The tags in the first one must come
// through selecting and saving unchanged, which shows that the log holds them as text and not as
// formatting.
void TestFileConverter::logCanBeSavedAndCleared()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("conversion-log.txt");
    ExposedConverter window;
    window.append("Reading file: <b>x.h5</b>");
    window.append("------");
    window.editMenuItem("Select &All")->trigger();
    QCOMPARE(window.textCursor().selection().toPlainText(), QString("Reading file: <b>x.h5</b>\n------"));

    onNextDialog<QFileDialog>([&saved](QFileDialog *dialog) { pickInDialog(dialog, saved); });
    window.editMenuItem("Save Log...")->trigger();
    // The saved file has a line feed after the last line as well, which the selected text above
    // does not have.
    QCOMPARE(readText(saved), QByteArray("Reading file: <b>x.h5</b>\n------\n"));

    window.editMenuItem("Clear Log")->trigger();
    QCOMPARE(window.toPlainText(), QString());
}

void TestFileConverter::dialogsStartInTheFolderUsedLast_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("goneFolderRemembered");
    QTest::newRow("Convert WaveSurfer Files, first use") << "C&onvert WaveSurfer Files..." << false;
    QTest::newRow("Convert Folder, the folder used last is gone") << "Convert &Folder..." << true;
    QTest::newRow("Save Log, first use") << "Save Log..." << false;
}

// Not in the working folder (for a program started from a menu, where it is
// installed): in the documents folder at first, then where the last pick was
// made, also by a window started later.
void TestFileConverter::dialogsStartInTheFolderUsedLast()
{
    QFETCH(QString, action);
    QFETCH(bool, goneFolderRemembered);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A new account may have no documents folder yet, and a dialog cannot start in a folder that
    // does not exist.
    QVERIFY(QDir().mkpath(documents));
    QTemporaryDir dir;
    const QString picked = dir.filePath("day1");
    QVERIFY(QDir().mkpath(picked));
    SampleRecording::ramp(1, 100).write(picked + "/x.h5");
    if (goneFolderRemembered) {
        // The folder is deleted as this block ends, while the setting keeps its path, which then
        // leads nowhere.
        QTemporaryDir gone;
        QSettings().setValue("recordingsFolder", gone.path());
    }
    // Finds the entry by its text in whichever menu holds it. trigger() returns after the dialog
    // has closed. When no entry fits, QFAIL marks the test as failed and ends the lambda.
    const auto trigger = [&action](ExposedConverter &window) {
        for (QAction *item : window.findChildren<QAction *>()) {
            if (item->text() == action)
                return item->trigger();
        }
        QFAIL(qPrintable(action));
    };
    // Opens the dialog from a new window, so that a remembered folder must come from the settings,
    // and notes where it starts; then it picks or cancels. It returns after any conversion begun
    // by the pick has ended. A timeout gives an empty string, which fits neither expectation.
    const auto startFolder = [&](bool pick) {
        QString folder;
        onNextDialog<QFileDialog>([&](QFileDialog *dialog) {
            // Read before anything is picked, since pickInDialog moves the dialog to another
            // folder.
            folder = dialog->directory().absolutePath();
            if (!pick)
                return dialog->reject();
            // The mode tells which action opened the dialog: several existing files to convert,
            // any file name to save the log under, or else a folder.
            const QFileDialog::FileMode mode = dialog->fileMode();
            pickInDialog(dialog, mode == QFileDialog::ExistingFiles ? picked + "/x.h5"
                                 : mode == QFileDialog::AnyFile      ? picked + "/log.txt"
                                                                     : picked);
        });
        ExposedConverter window;
        trigger(window);
        return window.waitUntilIdle() ? folder : QString();
    };

    // The first dialog starts in the documents folder, also when the remembered folder no longer
    // exists.
    QCOMPARE(startFolder(true), QDir(documents).absolutePath());
    // A folder picked to convert: the next pick starts beside it.
    const bool folderPicked = action == "Convert &Folder...";
    // After a folder was picked the next dialog starts in its parent, where the folder and its
    // neighbours can be seen; after a file was picked or saved it starts in the folder that holds
    // it.
    QCOMPARE(startFolder(false), folderPicked ? dir.path() : picked);
}

// Windows, dialogs and the clipboard need the QApplication that this macro makes.
QTEST_MAIN(TestFileConverter)
#include "tst_fileConverter.moc"
