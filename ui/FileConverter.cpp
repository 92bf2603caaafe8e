#include "ui/FileConverter.h"

#include "conversion/Conversion.h"
#include "conversion/DocumentPaths.h"
#include "conversion/FolderWalk.h"
#include "ui/ConversionProgress.h"
#include "ui/OutputFolderDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
const char *const counterKey = "numberOfFilesConverted";
const char *const digitalKey = "includeDigitalInputs";
const char *const outputFolderKey = "outputFolder";
const char *const separator = "------";

// As the window shows an entry: a hint names the window's own switch.
QString lineFor(const LogEntry &entry)
{
    if (entry.kind == LogEntry::Kind::DigitalLinesLeftOut)
        return entry.text + ": use Edit > Include Digital Inputs";
    return entry.text;
}
}

FileConverter::FileConverter(const QString &workerProgram, QWidget *parent)
    : DragAndDropWindow(parent), worker(new WorkerClient(workerProgram, this)),
      progressBar(new ConversionProgress(this)), statusLine(new QLabel(this))
{
    setUpActions();
    setWindowTitle(tr("Drag acquired data files here to convert them to another format"));

    const QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt();
    outputFolder = settings.value(outputFolderKey).toString();
    createDigitalAction(settings.value(digitalKey, false).toBool());

    // The status line stays in view below the log; the progress shows above
    // it while a list converts.
    auto *bottom = new QWidget(this);
    bottom->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(bottom);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(progressBar);
    layout->addWidget(statusLine);
    statusLine->setObjectName("statusLine");
    statusLine->setContentsMargins(8, 2, 8, 3);
    progressBar->hide();
    setBottomBar(bottom);
    updateStatusLine();
    connect(progressBar, &ConversionProgress::cancelClicked, this, &FileConverter::askToCancel);

    auto *cancelAction = new QAction(tr("Cancel Conversion"), this);
    cancelAction->setShortcut(Qt::Key_Escape);
    connect(cancelAction, &QAction::triggered, this, &FileConverter::askToCancel);
    addAction(cancelAction);

    connect(worker, &WorkerClient::logged, this, [this](const LogEntry &entry) {
        // The one failure that another output folder would mend.
        unwritable = unwritable || entry.text.startsWith("Error: Could not create a new file named: ");
        append(lineFor(entry));
    });
    connect(worker, &WorkerClient::progress, this, &FileConverter::showProgress);
    connect(worker, &WorkerClient::finished, this,
            [this](const ConversionResult &result) { finishFile(result.outcome); });
}

bool FileConverter::isConverting() const
{
    return fileRunning || !queue.isEmpty();
}

void FileConverter::convert(const QStringList &paths)
{
    processFiles(paths);
}

void FileConverter::convertHandedOver(const QStringList &paths)
{
    convert(paths);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void FileConverter::createOpenAction()
{
    openAction = new QAction(tr("C&onvert WaveSurfer Files..."), this);
    openAction->setShortcuts(QKeySequence::Open);
    openAction->setStatusTip(tr("Convert one or more WaveSurfer files to Stelvar format"));
    connect(openAction, &QAction::triggered, this, &FileConverter::openViaMenu);
}

// A file dialog cannot pick a folder, so folders have an action of their own
// after the files' one; where the documents go comes next.
void FileConverter::createMenus()
{
    DragAndDropWindow::createMenus();
    convertFolderAction = new QAction(tr("Convert &Folder..."), this);
    convertFolderAction->setStatusTip(tr("Convert every WaveSurfer file in a folder and its subfolders"));
    connect(convertFolderAction, &QAction::triggered, this, &FileConverter::openFolderViaMenu);
    outputFolderAction = new QAction(tr("Output Folder..."), this);
    outputFolderAction->setStatusTip(tr("Write the documents beside each recording or into one folder"));
    connect(outputFolderAction, &QAction::triggered, this, &FileConverter::chooseOutputFolder);
    QAction *beforeExit = fileMenu->actions().value(1);
    fileMenu->insertAction(beforeExit, convertFolderAction);
    fileMenu->insertSeparator(beforeExit);
    fileMenu->insertAction(beforeExit, outputFolderAction);
    createLogActions();
}

void FileConverter::createLogActions()
{
    auto *selectAllAction = new QAction(tr("Select &All"), this);
    selectAllAction->setShortcuts(QKeySequence::SelectAll);
    connect(selectAllAction, &QAction::triggered, this, &QTextEdit::selectAll);
    auto *saveLogAction = new QAction(tr("Save Log..."), this);
    saveLogAction->setShortcuts(QKeySequence::Save);
    saveLogAction->setStatusTip(tr("Save the log as a plain text file"));
    connect(saveLogAction, &QAction::triggered, this, &FileConverter::saveLog);
    auto *clearLogAction = new QAction(tr("Clear Log"), this);
    connect(clearLogAction, &QAction::triggered, this, &QTextEdit::clear);
    editMenu->addAction(selectAllAction);
    editMenu->addSeparator();
    editMenu->addAction(saveLogAction);
    editMenu->addAction(clearLogAction);
}

void FileConverter::saveLog()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Log"), "conversion-log.txt",
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toPlainText().toUtf8() + '\n') < 0 || !file.commit())
        QMessageBox::warning(this, tr("Save Log"), tr("The log could not be saved: %1").arg(file.errorString()));
}

void FileConverter::chooseOutputFolder()
{
    OutputFolderDialog dialog(outputFolder, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    outputFolder = dialog.folder();
    QSettings().setValue(outputFolderKey, outputFolder);
    updateStatusLine();
}

void FileConverter::updateStatusLine()
{
    QString text = outputFolder.isEmpty()
            ? tr("Documents are written beside each recording")
            : tr("Documents are written into %1").arg(QDir::toNativeSeparators(outputFolder));
    if (digitalAction && digitalAction->isChecked())
        text += tr("; digital input lines are included");
    statusLine->setText(text);
}

void FileConverter::openFolderViaMenu()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Select a folder to convert");
    if (!folder.isEmpty())
        processFiles({folder});
}

void FileConverter::about()
{
    const QString counterPlace = QSettings().fileName();
    QMessageBox::about(
        this, tr("About Stelvar File Converter"),
        tr("<h3>Stelvar File Converter %1</h3>"
           "<p>Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv).</p>"
           "<p>Running with Qt %2 and HDF5 %3.</p>"
           "<p>Files converted so far: %4, counted in %5</p>"
           "<p>Released under the MIT License.</p>")
            .arg(STELVAR_VERSION, qVersion(), Conversion::libraryVersion())
            .arg(filesConverted)
            .arg(counterPlace.toHtmlEscaped()));
}

// Closing must not leave a worker running or a document half written: the
// worker cancels its file and is waited for.
void FileConverter::closeEvent(QCloseEvent *event)
{
    if (isConverting()) {
        QMessageBox question(QMessageBox::Question, tr("Stelvar File Converter"),
                             tr("A conversion is running. Stop it and quit?"), QMessageBox::Yes | QMessageBox::No,
                             this);
        question.setInformativeText(whatIsLost());
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        cancelConversions();
        worker->stop();
    }
    DragAndDropWindow::closeEvent(event);
}

bool FileConverter::processFiles(const QStringList &dropped)
{
    const QStringList paths = withFoldersWalked(dropped);
    if (paths.isEmpty())
        return false;
    if (!isConverting()) {
        filesInList = 0;
        filesStarted = 0;
        // Keeps a new list apart from the end of the last one.
        if (!document()->isEmpty() && document()->lastBlock().text() != separator)
            append(separator);
    }
    queue += paths;
    filesInList += paths.size();
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir())
            tally.addFile(QFileInfo(path).size());
    }
    if (fileRunning)
        progressBar->setFileCount(filesInList);
    else
        startNextFile();
    return true;
}

bool FileConverter::processFile(const QString &path)
{
    if (fileRunning)
        return false;
    fileRunning = true;
    currentPath = path;
    unwritable = false;
    if (reportUnconvertible(path))
        return true;
    const QString output = DocumentPaths::documentPath(path, logName(path), outputFolder);
    if (!outputFolder.isEmpty())
        QDir().mkpath(QFileInfo(output).path());
    worker->convert({path, output, logName(path), digitalAction->isChecked()});
    return true;
}

// A folder without recordings stays in the list as itself, so that it is
// reported in its turn rather than amid another file's lines.
QStringList FileConverter::withFoldersWalked(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir()) {
            files.append(path);
            continue;
        }
        const QStringList recordings = FolderWalk::recordingsBelow(path);
        if (recordings.isEmpty())
            files.append(path);
        const QDir folder(path);
        for (const QString &recording : recordings) {
            files.append(folder.filePath(recording));
            namesBelowFolders.insert(files.last(), recording);
        }
    }
    return files;
}

QString FileConverter::logName(const QString &path)
{
    return namesBelowFolders.value(path, strippedName(path));
}

// A folder without recordings, or a path gone since it was queued; the
// real cause comes first, before any guess at the file's format. An empty
// path (a dropped address that is no local file) is left to the engine.
bool FileConverter::reportUnconvertible(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        append("No WaveSurfer files (*.h5) in folder: " + path);
    else if (!path.isEmpty() && !info.exists() && !info.isSymLink())
        append("Error: no such file or folder: " + path);
    else
        return false;
    finishFile(ConversionOutcome::Failed);
    return true;
}

// "NAME and N queued files will not be converted."
QString FileConverter::whatIsLost() const
{
    const QString name = namesBelowFolders.value(currentPath, QFileInfo(currentPath).fileName());
    if (queue.isEmpty())
        return tr("%1 will not be converted.").arg(name);
    if (queue.size() == 1)
        return tr("%1 and 1 queued file will not be converted.").arg(name);
    return tr("%1 and %2 queued files will not be converted.").arg(name).arg(queue.size());
}

void FileConverter::askToCancel()
{
    if (!isConverting())
        return;
    QMessageBox question(QMessageBox::Question, tr("Stelvar File Converter"), "Stop converting? " + whatIsLost(),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() == QMessageBox::Yes)
        cancelConversions();
}

void FileConverter::showProgress(qint64 done, qint64 total)
{
    progressBar->setProgress(done, total);
    tally.setFileProgress(done, total);
    progressBar->setOverall(tally.progressText());
}

void FileConverter::startNextFile()
{
    if (fileRunning || queue.isEmpty())
        return;
    const QString path = queue.takeFirst();
    ++filesStarted;
    tally.fileStarted(QFileInfo(path).size());
    progressBar->startFile(logName(path), filesStarted, filesInList);
    progressBar->setOverall(tally.progressText());
    progressBar->show();
    processFile(path);
}

void FileConverter::finishFile(ConversionOutcome outcome)
{
    fileRunning = false;
    const QString name = logName(currentPath);
    if (outcome == ConversionOutcome::Cancelled)
        append("Cancelled: " + name);
    if (unwritable && outputFolder.isEmpty() && !QFileInfo(QFileInfo(currentPath).absolutePath()).isWritable())
        append("Note: File > Output Folder... can send the documents to a folder you can write to");
    namesBelowFolders.remove(currentPath);
    append(separator);
    if (outcome == ConversionOutcome::Converted)
        countConversion();
    if (!QFileInfo(currentPath).isDir())
        tally.fileEnded(QFileInfo(currentPath).size(), outcome, name);
    reportNotStarted();
    if (queue.isEmpty())
        endList();
    emit fileFinished(currentPath, outcome);
    // The next file starts from the event loop, once the worker has finished
    // delivering this one.
    QMetaObject::invokeMethod(this, &FileConverter::startNextFile, Qt::QueuedConnection);
}

// The summary in the tool's words, then the files that failed.
void FileConverter::endList()
{
    progressBar->hide();
    for (const QString &line : tally.finish())
        append(line);
}

void FileConverter::cancelConversions()
{
    if (!isConverting())
        return;
    notStarted += queue;
    queue.clear();
    filesInList = filesStarted;
    if (fileRunning) {
        progressBar->setFileCount(filesInList);
        progressBar->showCancelling();
        worker->cancel();
    } else {
        reportNotStarted();
        endList();
    }
}

// Saved at once, so that a program killed later still counts this file.
// Counted on from the stored value, which a second window may have raised.
void FileConverter::countConversion()
{
    QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt() + 1;
    settings.setValue(counterKey, filesConverted);
}

void FileConverter::reportNotStarted()
{
    if (notStarted.isEmpty())
        return;
    QStringList names;
    for (const QString &path : qAsConst(notStarted)) {
        names.append(logName(path));
        namesBelowFolders.remove(path);
        if (!QFileInfo(path).isDir())
            tally.dropped(1, QFileInfo(path).size());
    }
    notStarted.clear();
    append("Not converted (cancelled): " + names.join(", "));
}

// Remembered at once, like the counter; the next file started follows it.
void FileConverter::createDigitalAction(bool included)
{
    digitalAction = new QAction(tr("Include &Digital Inputs"), this);
    digitalAction->setCheckable(true);
    digitalAction->setChecked(included);
    digitalAction->setStatusTip(tr("Convert the recordings' digital input lines too, as columns of 0 and 1"));
    connect(digitalAction, &QAction::toggled, this, [this](bool checked) {
        QSettings settings;
        settings.setValue(digitalKey, checked);
        updateStatusLine();
    });
    editMenu->addSeparator();
    editMenu->addAction(digitalAction);
}
