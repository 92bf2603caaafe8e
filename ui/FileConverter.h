#ifndef FILECONVERTER_H
#define FILECONVERTER_H

#include "batch/BatchRunner.h"
#include "worker/WorkerClient.h"
#include "ui/DragAndDropWindow.h"

#include <QMap>
#include <QVector>

class ConversionProgress;
class PreviewWindow;
class QLabel;
class QMessageBox;

// The main window: converts every WaveSurfer file that reaches it into a
// Stelvar document, beside it or in the chosen output folder, logging each
// step. A folder stands for the recordings below it. The window shows a
// batch (BatchRunner) that converts one file at a time in a worker process,
// so it stays responsive throughout; files that arrive meanwhile are queued
// behind the running list.
class FileConverter : public DragAndDropWindow
{
    Q_OBJECT

public:
    explicit FileConverter(const QString &workerProgram = WorkerClient::defaultProgram(),
                           QWidget *parent = nullptr);

    bool isConverting() const;
    // Opens a preview window of the recording at path.
    PreviewWindow *preview(const QString &path);
    // Files and folders, as if dropped on the window.
    void convert(const QStringList &paths);

signals:
    // After the file's lines, its "------" and the saved counter.
    void fileFinished(const QString &path, FileOutcome::Ending ending);

public slots:
    // Cancels the running file and drops the files of the list not yet started.
    void cancelConversions();
    // Paths from a later start of the program: queued, and the window comes
    // to the front.
    void convertHandedOver(const QStringList &paths);

protected slots:
    void about() override;
    void openViaMenu() override;
    void openFolderViaMenu();

protected:
    void createOpenAction() override;
    void createMenus() override;
    // Asks before a running conversion is stopped.
    void closeEvent(QCloseEvent *event) override;
    // On a recording's lines: opens its preview.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Queues the paths behind any running list and returns at once.
    bool processFiles(const QStringList &paths) override;

    int filesConverted = 0;

private slots:
    void startFile(int index);
    void finishFile(int index, const FileOutcome &outcome);
    void askToCancel();
    void showProgress();
    void chooseOutputFolder();
    void saveLog();
    void previewViaMenu();
    void shiftLinesOfFiles(int blocks);

private:
    bool askBeforeStopping(const QString &question);
    void describeLoss();
    QString whatIsLost() const;
    void countConversion();
    void createDigitalAction(bool included);
    void createFormatActions(QAction *before);
    void chooseNwbMetadata();
    void applyDocumentOptions();
    void createLogActions();
    void reportNotStarted(int first);
    void updateStatusLine();
    void endList();

    QString workerProgram;
    BatchRunner *runner;
    ConversionProgress *progressBar;
    QLabel *statusLine;
    QAction *digitalAction = nullptr;
    QAction *convertFolderAction = nullptr;
    QAction *outputFolderAction = nullptr;
    // Empty: each document beside its recording.
    QString outputFolder;
    QAction *nwbAction = nullptr;
    // The NWB metadata file; empty for none.
    QString nwbMetadata;
    // Why the metadata file could not be read when the format was applied.
    QString metadataProblem;
    // The open question whether to stop: no file starts while it is open.
    QMessageBox *stopQuestion = nullptr;
    // The running file's document could not be created (its folder may be
    // read-only, or a folder may stand at its path).
    bool unwritable = false;
    // The recording whose lines start at each block of the log.
    QMap<int, QString> linesOfFile;
    // The files started and queued, not those cancelled.
    int filesInList = 0;
};

#endif
