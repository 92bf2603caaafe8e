#include "ui/FileConverter.h"

#include "conversion/Conversion.h"
#include "conversion/FolderWalk.h"
#include "ui/ConversionProgress.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

namespace {
const char *const counterKey = "numberOfFilesConverted";
const char *const digitalKey = "includeDigitalInputs";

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
      progressBar(new ConversionProgress(this))
{
    setUpActions();
    setWindowTitle(tr("Drag acquired data files here to convert them to another format"));

    const QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt();
    createDigitalAction(settings.value(digitalKey, false).toBool());

    progressBar->hide();
    setBottomBar(progressBar);
    connect(progressBar, &ConversionProgress::cancelClicked, this, &FileConverter::cancelConversions);

    auto *cancelAction = new QAction(tr("Cancel Conversion"), this);
    cancelAction->setShortcut(Qt::Key_Escape);
    connect(cancelAction, &QAction::triggered, this, &FileConverter::cancelConversions);
    addAction(cancelAction);

    connect(worker, &WorkerClient::logged, this, [this](const LogEntry &entry) { append(lineFor(entry)); });
    connect(worker, &WorkerClient::progress, progressBar, &ConversionProgress::setProgress);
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

void FileConverter::createOpenAction()
{
    openAction = new QAction(tr("C&onvert WaveSurfer Files..."), this);
    openAction->setShortcuts(QKeySequence::Open);
    openAction->setStatusTip(tr("Convert one or more WaveSurfer files to Stelvar format"));
    connect(openAction, &QAction::triggered, this, &FileConverter::openViaMenu);
}

// A file dialog cannot pick a folder, so folders have an action of their own
// after the files' one.
void FileConverter::createMenus()
{
    DragAndDropWindow::createMenus();
    convertFolderAction = new QAction(tr("Convert &Folder..."), this);
    convertFolderAction->setStatusTip(tr("Convert every WaveSurfer file in a folder and its subfolders"));
    connect(convertFolderAction, &QAction::triggered, this, &FileConverter::openFolderViaMenu);
    fileMenu->insertAction(fileMenu->actions().value(1), convertFolderAction);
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
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Stelvar File Converter"), tr("A conversion is running. Stop it and quit?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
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
    }
    queue += paths;
    filesInList += paths.size();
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
    if (QFileInfo(path).isDir())
        reportEmptyFolder(path);
    else
        worker->convert({path, QString(), logName(path), digitalAction->isChecked()});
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

void FileConverter::reportEmptyFolder(const QString &folder)
{
    append("No WaveSurfer files (*.h5) in folder: " + folder);
    finishFile(ConversionOutcome::Failed);
}

void FileConverter::startNextFile()
{
    if (fileRunning)
        return;
    if (queue.isEmpty()) {
        progressBar->hide();
        return;
    }
    const QString path = queue.takeFirst();
    ++filesStarted;
    progressBar->startFile(logName(path), filesStarted, filesInList);
    progressBar->show();
    processFile(path);
}

void FileConverter::finishFile(ConversionOutcome outcome)
{
    fileRunning = false;
    if (outcome == ConversionOutcome::Cancelled)
        append("Cancelled: " + logName(currentPath));
    namesBelowFolders.remove(currentPath);
    append("------");
    if (outcome == ConversionOutcome::Converted)
        countConversion();
    reportNotStarted();
    emit fileFinished(currentPath, outcome);
    // The next file starts from the event loop, once the worker has finished
    // delivering this one.
    QMetaObject::invokeMethod(this, &FileConverter::startNextFile, Qt::QueuedConnection);
}

void FileConverter::cancelConversions()
{
    notStarted += queue;
    queue.clear();
    filesInList = filesStarted;
    if (fileRunning) {
        progressBar->setFileCount(filesInList);
        progressBar->showCancelling();
        worker->cancel();
    } else {
        reportNotStarted();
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
    connect(digitalAction, &QAction::toggled, this, [](bool checked) {
        QSettings settings;
        settings.setValue(digitalKey, checked);
    });
    editMenu->addSeparator();
    editMenu->addAction(digitalAction);
}
