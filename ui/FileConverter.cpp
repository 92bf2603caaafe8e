#include "ui/FileConverter.h"

#include "ui/ConversionProgress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSettings>

namespace {
const char *const counterKey = "numberOfFilesConverted";
const char *const digitalKey = "includeDigitalInputs";
}

FileConverter::FileConverter(const QString &workerProgram, QWidget *parent)
    : DragAndDropWindow(parent), worker(new ConversionWorker(workerProgram, this)),
      progressBar(new ConversionProgress(this))
{
    setUpActions();
    setWindowTitle(tr("Drag acquired data files here to convert them to another format"));

    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setOrganizationDomain("stelvar-dizazedodi.org");
    QCoreApplication::setApplicationName("StelvarFileConverter");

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

    connect(worker, &ConversionWorker::logLine, this, &FileConverter::append);
    connect(worker, &ConversionWorker::progress, progressBar, &ConversionProgress::setProgress);
    connect(worker, &ConversionWorker::finished, this, &FileConverter::finishFile);
}

bool FileConverter::isConverting() const
{
    return fileRunning || !queue.isEmpty();
}

void FileConverter::createOpenAction()
{
    openAction = new QAction(tr("C&onvert WaveSurfer Files..."), this);
    openAction->setShortcuts(QKeySequence::Open);
    openAction->setStatusTip(tr("Convert one or more WaveSurfer files to Stelvar format"));
    connect(openAction, SIGNAL(triggered()), this, SLOT(openViaMenu()));
}

// Closing must not leave a worker running or a document half written: the
// worker cancels its file and is waited for.
void FileConverter::closeEvent(QCloseEvent *event)
{
    if (isConverting()) {
        cancelConversions();
        worker->stop();
    }
    DragAndDropWindow::closeEvent(event);
}

bool FileConverter::processFiles(const QStringList &paths)
{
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
    worker->convert(path);
    return true;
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
    progressBar->startFile(strippedName(path), filesStarted, filesInList);
    progressBar->show();
    processFile(path);
}

void FileConverter::finishFile(ConversionOutcome outcome)
{
    fileRunning = false;
    if (outcome == ConversionOutcome::Cancelled)
        append("Cancelled: " + strippedName(currentPath));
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
void FileConverter::countConversion()
{
    ++filesConverted;
    QSettings settings;
    settings.setValue(counterKey, filesConverted);
}

void FileConverter::reportNotStarted()
{
    if (notStarted.isEmpty())
        return;
    QStringList names;
    for (const QString &path : qAsConst(notStarted))
        names.append(strippedName(path));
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
    worker->setDigitalIncluded(included);
    connect(digitalAction, &QAction::toggled, this, [this](bool checked) {
        worker->setDigitalIncluded(checked);
        QSettings settings;
        settings.setValue(digitalKey, checked);
    });
    editMenu->addSeparator();
    editMenu->addAction(digitalAction);
}
