#include "ui/FileConverter.h"

#include "batch/OutputFolder.h"
#include "conversion/ConversionEngine.h"
#include "ui/ConversionProgress.h"
#include "ui/OutputFolderDialog.h"
#include "ui/PreviewWindow.h"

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
#include <QStandardPaths>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
const char *const counterKey = "numberOfFilesConverted";
const char *const digitalKey = "includeDigitalInputs";
const char *const outputFolderKey = "outputFolder";
const char *const recordingsFolderKey = "recordingsFolder";
const char *const logFolderKey = "logFolder";
const char *const formatKey = "outputFormat";
const char *const nwbMetadataKey = "nwbMetadata";
const char *const separator = "------";

// Where a file dialog opens: in the folder it was left in last time, else in
// the user's documents; never in the working folder, which for a program
// started from a menu is where it is installed.
QString dialogFolder(const char *key)
{
    const QString last = QDir::fromNativeSeparators(QSettings().value(key).toString());
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Kept as a person reads it in the settings: in the system's form.
void rememberFolder(const char *key, const QString &folder)
{
    QSettings().setValue(key, QDir::toNativeSeparators(folder));
}

// Where the settings are kept as a person names it: a file, or a registry
// key, which Qt writes with a backslash before it.
QString settingsPlace()
{
    QString place = QDir::toNativeSeparators(QSettings().fileName());
    if (place.startsWith("\\HKEY_"))
        place.remove(0, 1);
    return place;
}

// As the window shows an entry: a hint names the window's own switch.
QString lineFor(const LogEntry &entry)
{
    if (entry.kind == LogEntry::Kind::DigitalLinesLeftOut)
        return entry.text + ": use Edit > Include Digital Inputs";
    return entry.text;
}
}

FileConverter::FileConverter(const QString &workerProgram, QWidget *parent)
    : DragAndDropWindow(parent), workerProgram(workerProgram),
      runner(new BatchRunner(workerProgram, BatchRunner::Settings(), this)), progressBar(new ConversionProgress(this)),
      statusLine(new QLabel(this))
{
    setUpActions();
    setWindowTitle(tr("Drag acquired data files here to convert them to another format"));

    const QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt();
    outputFolder = QDir::fromNativeSeparators(settings.value(outputFolderKey).toString());
    createDigitalAction(settings.value(digitalKey, false).toBool());
    runner->setDigital(digitalAction->isChecked());
    applyDocumentOptions();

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
    // It names the output folder, a name like any other: text, not markup.
    statusLine->setTextFormat(Qt::PlainText);
    statusLine->setContentsMargins(8, 2, 8, 3);
    progressBar->hide();
    setBottomBar(bottom);
    updateStatusLine();
    connect(progressBar, &ConversionProgress::cancelClicked, this, &FileConverter::askToCancel);

    auto *cancelAction = new QAction(tr("Cancel Conversion"), this);
    cancelAction->setShortcut(Qt::Key_Escape);
    connect(cancelAction, &QAction::triggered, this, &FileConverter::askToCancel);
    addAction(cancelAction);

    connect(runner, &BatchRunner::fileStarted, this, &FileConverter::startFile);
    connect(runner, &BatchRunner::logged, this, [this](int, const LogEntry &entry) {
        // The one failure that another output folder would mend.
        unwritable = unwritable || entry.kind == LogEntry::Kind::OutputUnwritable;
        append(lineFor(entry));
    });
    connect(runner, &BatchRunner::progress, this, &FileConverter::showProgress);
    connect(runner, &BatchRunner::fileEnded, this, &FileConverter::finishFile);
    connect(runner, &BatchRunner::notStarted, this, &FileConverter::reportNotStarted);
    connect(runner, &BatchRunner::finished, this, &FileConverter::endList);
    connect(this, &DragAndDropWindow::oldestLinesDropped, this, &FileConverter::shiftLinesOfFiles);
}

bool FileConverter::isConverting() const
{
    return runner->isRunning();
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
    auto *previewAction = new QAction(tr("&Preview Recording..."), this);
    previewAction->setShortcut(Qt::CTRL + Qt::Key_P);
    previewAction->setStatusTip(tr("Show the traces of a recording, sweep by sweep"));
    connect(previewAction, &QAction::triggered, this, &FileConverter::previewViaMenu);
    QAction *beforeExit = fileMenu->actions().value(1);
    fileMenu->insertAction(beforeExit, convertFolderAction);
    fileMenu->insertAction(beforeExit, previewAction);
    fileMenu->insertSeparator(beforeExit);
    fileMenu->insertAction(beforeExit, outputFolderAction);
    createFormatActions(beforeExit);
    createLogActions();
}

PreviewWindow *FileConverter::preview(const QString &path)
{
    auto *window = new PreviewWindow(workerProgram, this);
    connect(digitalAction, &QAction::toggled, window, &PreviewWindow::setDigital);
    window->show();
    window->open(path, digitalAction->isChecked());
    return window;
}

void FileConverter::previewViaMenu()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Preview Recording"),
                                                      dialogFolder(recordingsFolderKey), tr("HDF5 (*.h5)"));
    if (path.isEmpty())
        return;
    rememberFolder(recordingsFolderKey, QFileInfo(path).absolutePath());
    preview(path);
}

void FileConverter::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int block = cursorForPosition(event->pos()).blockNumber();
    auto file = linesOfFile.upperBound(block);
    if (file != linesOfFile.begin() && QFileInfo((--file).value()).isFile()) {
        preview(file.value());
        return;
    }
    DragAndDropWindow::mouseDoubleClickEvent(event);
}

// The dropped blocks gave way to one line: a file whose first lines went
// with them owns the lines of it that are left.
void FileConverter::shiftLinesOfFiles(int blocks)
{
    QMap<int, QString> shifted;
    for (auto file = linesOfFile.cbegin(); file != linesOfFile.cend(); ++file)
        shifted.insert(qMax(1, file.key() - blocks + 1), file.value());
    linesOfFile = shifted;
}

void FileConverter::createLogActions()
{
    auto *selectAllAction = new QAction(tr("Select &All"), this);
    selectAllAction->setShortcuts(QKeySequence::SelectAll);
    connect(selectAllAction, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    auto *saveLogAction = new QAction(tr("Save Log..."), this);
    saveLogAction->setShortcuts(QKeySequence::Save);
    saveLogAction->setStatusTip(tr("Save the log as a plain text file"));
    connect(saveLogAction, &QAction::triggered, this, &FileConverter::saveLog);
    auto *clearLogAction = new QAction(tr("Clear Log"), this);
    connect(clearLogAction, &QAction::triggered, this, &DragAndDropWindow::clearLog);
    connect(clearLogAction, &QAction::triggered, this, [this] { linesOfFile.clear(); });
    editMenu->addAction(selectAllAction);
    editMenu->addSeparator();
    editMenu->addAction(saveLogAction);
    editMenu->addAction(clearLogAction);
}

void FileConverter::saveLog()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Log"),
                                                      QDir(dialogFolder(logFolderKey)).filePath("conversion-log.txt"),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    rememberFolder(logFolderKey, QFileInfo(path).absolutePath());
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
    rememberFolder(outputFolderKey, outputFolder);
    updateStatusLine();
}

void FileConverter::updateStatusLine()
{
    QString text = outputFolder.isEmpty()
            ? tr("Documents are written beside each recording")
            : tr("Documents are written into %1").arg(QDir::toNativeSeparators(outputFolder));
    if (digitalAction && digitalAction->isChecked())
        text += tr("; digital input lines are included");
    if (nwbAction && nwbAction->isChecked()) {
        text += tr("; as NWB files (.nwb)");
        text += !metadataProblem.isEmpty() ? tr(", without metadata: %1").arg(metadataProblem)
                : nwbMetadata.isEmpty()    ? tr(", without metadata")
                                           : tr(", with the metadata of %1").arg(QDir::toNativeSeparators(nwbMetadata));
    }
    statusLine->setText(text);
}

void FileConverter::openViaMenu()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("Select one or more files to open"),
                                                            dialogFolder(recordingsFolderKey), tr("HDF5 (*.h5)"));
    if (paths.isEmpty())
        return;
    rememberFolder(recordingsFolderKey, QFileInfo(paths.first()).absolutePath());
    processFiles(paths);
}

// The next pick starts beside the folder picked, where its siblings are.
void FileConverter::openFolderViaMenu()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Select a folder to convert"),
                                                             dialogFolder(recordingsFolderKey));
    if (folder.isEmpty())
        return;
    rememberFolder(recordingsFolderKey, QFileInfo(folder).absolutePath());
    processFiles({folder});
}

void FileConverter::about()
{
    QMessageBox::about(
        this, tr("About Stelvar File Converter"),
        tr("<h3>Stelvar File Converter %1</h3>"
           "<p>Converts WaveSurfer recordings (.h5) into Stelvar documents (.stlv) or NWB files (.nwb).</p>"
           "<p>Running with Qt %2 and HDF5 %3.</p>"
           "<p>Files converted so far: %4, counted in %5</p>"
           "<p>Released under the MIT License.</p>")
            .arg(STELVAR_VERSION, qVersion(), ConversionEngine::libraryVersion())
            .arg(filesConverted)
            .arg(settingsPlace().toHtmlEscaped()));
}

// Closing must not leave a worker running or a document half written: the
// worker cancels its file and is waited for.
void FileConverter::closeEvent(QCloseEvent *event)
{
    if (isConverting()) {
        if (!askBeforeStopping(tr("A conversion is running. Stop it and quit?"))) {
            event->ignore();
            return;
        }
        runner->stop();
    }
    DragAndDropWindow::closeEvent(event);
}

bool FileConverter::processFiles(const QStringList &dropped)
{
    BatchFiles planned(outputFolder, false,
                       nwbAction && nwbAction->isChecked() ? DocumentFormat::Nwb : DocumentFormat::Stelvar);
    for (const QString &path : dropped)
        planned.add(path);
    QVector<BatchFile> found = planned.takeFiles();
    if (found.isEmpty())
        return false;
    const bool newList = !isConverting();
    // Keeps a new list apart from the end of the last one.
    if (newList && !document()->isEmpty() && document()->lastBlock().text() != separator)
        append(separator);
    const QString problem = outputFolder.isEmpty() ? QString() : OutputFolder::prepare(outputFolder);
    if (!problem.isEmpty()) {
        append(problem);
        append(separator);
        return true;
    }
    runner->add(found);
    if (newList)
        filesInList = 0;
    filesInList += found.size();
    progressBar->setFileCount(filesInList);
    describeLoss();
    return true;
}

// Asks before anything is lost. While the question is open no file starts,
// and what it says stays true as files end behind it; when nothing is left
// to lose, it closes itself as if answered Yes.
bool FileConverter::askBeforeStopping(const QString &text)
{
    QMessageBox question(QMessageBox::Question, tr("Stelvar File Converter"), text,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    stopQuestion = &question;
    runner->setHeld(true);
    describeLoss();
    const bool stop = question.exec() == QMessageBox::Yes;
    stopQuestion = nullptr;
    // Stopping, the list stays held until it is cancelled.
    if (!stop)
        runner->setHeld(false);
    return stop;
}

void FileConverter::describeLoss()
{
    if (!stopQuestion)
        return;
    if (isConverting()) {
        stopQuestion->setInformativeText(whatIsLost());
        // The informative text, which names a file, takes no format of its
        // own from the box: every label shows plain text.
        for (QLabel *label : stopQuestion->findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
    } else {
        stopQuestion->done(QMessageBox::Yes);
    }
}

// "NAME and N queued files will not be converted.": the running file, or
// the next one when none runs.
QString FileConverter::whatIsLost() const
{
    const Batch &batch = runner->counts();
    const QVector<int> running = runner->runningFiles();
    const int first = running.isEmpty() ? batch.size() - batch.queued() : running.first();
    const int queued = batch.queued() - (running.isEmpty() ? 1 : 0);
    const QString name = runner->file(first).name();
    if (queued == 0)
        return tr("%1 will not be converted.").arg(name);
    if (queued == 1)
        return tr("%1 and 1 queued file will not be converted.").arg(name);
    return tr("%1 and %2 queued files will not be converted.").arg(name).arg(queued);
}

void FileConverter::askToCancel()
{
    if (isConverting() && !stopQuestion && askBeforeStopping(tr("Stop converting?")))
        cancelConversions();
}

// The bar, like the text beside it, tells the whole list's progress.
void FileConverter::showProgress()
{
    const Batch &batch = runner->counts();
    progressBar->setProgress(batch.bytesDone(), batch.bytes());
    progressBar->setOverall(runner->counts().progressText());
}

void FileConverter::startFile(int index)
{
    unwritable = false;
    linesOfFile.insert(nextLineBlock(), runner->file(index).input());
    progressBar->startFile(runner->file(index).name(), index + 1, filesInList);
    progressBar->setOverall(runner->counts().progressText());
    progressBar->show();
}

void FileConverter::finishFile(int index, const FileOutcome &outcome)
{
    const BatchFile &file = runner->file(index);
    if (unwritable && outputFolder.isEmpty() && !QFileInfo(QFileInfo(file.input()).absolutePath()).isWritable())
        append("Note: File > Output Folder... can send the documents to a folder you can write to");
    append(separator);
    // The counter counts documents written, a document that lost sweeps too.
    if (outcome.written())
        countConversion();
    emit fileFinished(file.input(), outcome.ending);
    describeLoss();
}

// The summary in the tool's words, then the files that failed.
void FileConverter::endList()
{
    progressBar->hide();
    const Batch &batch = runner->counts();
    append(batch.summaryLine());
    QStringList failed;
    for (int index : batch.failedFiles())
        failed.append(runner->file(index).name());
    for (const QString &line : Batch::listLines(Batch::failedLabel, failed))
        append(line);
    describeLoss();
}

void FileConverter::cancelConversions()
{
    if (isConverting()) {
        runner->cancel();
        if (isConverting()) {
            filesInList = runner->counts().size() - runner->counts().cancelled();
            progressBar->setFileCount(filesInList);
            progressBar->showCancelling();
        }
    }
    runner->setHeld(false);
}

// Saved at once, so that a program killed later still counts this file.
// Counted on from the stored value, which a second window may have raised.
void FileConverter::countConversion()
{
    QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt() + 1;
    settings.setValue(counterKey, filesConverted);
}

void FileConverter::reportNotStarted(int first)
{
    QStringList names;
    for (int index = first; index < runner->counts().size(); ++index)
        names.append(runner->file(index).name());
    for (const QString &line : Batch::listLines(Batch::notStartedLabel, names))
        append(line);
}

// Write NWB Files and NWB Metadata..., after the output folder: both
// remembered at once, and followed by the next list dropped.
void FileConverter::createFormatActions(QAction *before)
{
    const QSettings settings;
    nwbMetadata = settings.value(nwbMetadataKey).toString();
    nwbAction = new QAction(tr("Write &NWB Files"), this);
    nwbAction->setCheckable(true);
    nwbAction->setChecked(settings.value(formatKey).toString() == QLatin1String("nwb"));
    nwbAction->setStatusTip(tr("Write NWB files (.nwb), as the DANDI archive takes them, instead of Stelvar documents"));
    connect(nwbAction, &QAction::toggled, this, [this](bool checked) {
        QSettings().setValue(formatKey, checked ? "nwb" : "stlv");
        applyDocumentOptions();
    });
    auto *metadataAction = new QAction(tr("NWB &Metadata..."), this);
    metadataAction->setStatusTip(tr("Choose the file of the session's and subject's metadata for NWB files"));
    connect(metadataAction, &QAction::triggered, this, &FileConverter::chooseNwbMetadata);
    fileMenu->insertAction(before, nwbAction);
    fileMenu->insertAction(before, metadataAction);
}

// A file that cannot be read as metadata is refused at once, with its reason,
// before any list uses it; cancelling the dialog leaves none.
void FileConverter::chooseNwbMetadata()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("NWB Metadata"),
                                                      nwbMetadata.isEmpty() ? dialogFolder(recordingsFolderKey)
                                                                            : QFileInfo(nwbMetadata).absolutePath(),
                                                      tr("JSON (*.json)"));
    if (!path.isEmpty()) {
        QByteArray json;
        const QString problem = DocumentOptions::readMetadata(path, json);
        if (!problem.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, tr("NWB Metadata"), problem, QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return;
        }
    }
    nwbMetadata = path;
    QSettings().setValue(nwbMetadataKey, nwbMetadata);
    applyDocumentOptions();
}

// What the next list writes. A metadata file gone or spoilt since it was
// chosen leaves the files without it, and the status line says so.
void FileConverter::applyDocumentOptions()
{
    DocumentOptions options;
    options.format = nwbAction && nwbAction->isChecked() ? DocumentFormat::Nwb : DocumentFormat::Stelvar;
    options.createdSeconds = DocumentOptions::sourceDateEpoch();
    metadataProblem.clear();
    if (options.isNwb() && !nwbMetadata.isEmpty())
        metadataProblem = DocumentOptions::readMetadata(nwbMetadata, options.nwbMetadata);
    runner->setDocumentOptions(options);
    updateStatusLine();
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
        runner->setDigital(checked);
        updateStatusLine();
    });
    editMenu->addSeparator();
    editMenu->addAction(digitalAction);
}
