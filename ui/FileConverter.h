#ifndef FILECONVERTER_H
#define FILECONVERTER_H

#include "conversion/Batch.h"
#include "conversion/ConversionOutcome.h"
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
// step. A folder stands for the recordings below it. The conversions run one
// at a time in a worker process, so the window stays responsive throughout;
// files that arrive meanwhile are queued behind the running list.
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
    void fileFinished(const QString &path, ConversionOutcome outcome);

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
    void startNextFile();
    void finishFile(const ConversionResult &result);
    void askToCancel();
    void showProgress(qint64 done, qint64 total);
    void chooseOutputFolder();
    void saveLog();
    void previewViaMenu();

private:
    struct QueuedFile
    {
        QString path;
        // Its path below the folder it was found in, or its file name.
        QString below;
        // How the log names the file: as below, in the system's form, so that
        // two run1.h5 of different days can be distinguished.
        QString name;
    };

    // The recordings below each folder, in its place.
    QVector<QueuedFile> withFoldersWalked(const QStringList &paths);
    void convertFile(const QueuedFile &file);
    bool reportUnconvertible(const QString &path);
    bool askBeforeStopping(const QString &question);
    void describeLoss();
    QString whatIsLost() const;
    void countConversion();
    void createDigitalAction(bool included);
    void createLogActions();
    void reportNotStarted();
    void updateStatusLine();
    void endList();

    QString workerProgram;
    WorkerClient *worker;
    ConversionProgress *progressBar;
    QLabel *statusLine;
    QAction *digitalAction = nullptr;
    QAction *convertFolderAction = nullptr;
    QAction *outputFolderAction = nullptr;
    // Empty: each document beside its recording.
    QString outputFolder;
    // The running file's recording and document, as its log lines name them.
    QString input;
    QString output;
    // The files of the batch, by their places in it.
    QVector<QueuedFile> files;
    Batch batch;
    int current = -1;
    // The files of the list cancelled before they started, named after the
    // running file's lines.
    QStringList notStarted;
    bool fileRunning = false;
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
