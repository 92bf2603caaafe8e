#ifndef FILECONVERTER_H
#define FILECONVERTER_H

#include "conversion/ConversionOutcome.h"
#include "ui/BatchTally.h"
#include "worker/WorkerClient.h"
#include "ui/DragAndDropWindow.h"

#include <QHash>

class ConversionProgress;
class QLabel;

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
    void openFolderViaMenu();

protected:
    void createOpenAction() override;
    void createMenus() override;
    // Asks before a running conversion is stopped.
    void closeEvent(QCloseEvent *event) override;
    // Queues the paths behind any running list and returns at once.
    bool processFiles(const QStringList &paths) override;
    // Hands one file to the worker; false while another file is still running.
    bool processFile(const QString &path) override;

    int filesConverted = 0;

private slots:
    void startNextFile();
    void finishFile(ConversionOutcome outcome);
    void askToCancel();
    void showProgress(qint64 done, qint64 total);
    void chooseOutputFolder();
    void saveLog();

private:
    // The recordings below each folder, in its place.
    QStringList withFoldersWalked(const QStringList &paths);
    // How the log names a file: by its path below the folder it was found
    // in, so that two run1.h5 of different days can be distinguished.
    QString logName(const QString &path);
    bool reportUnconvertible(const QString &path);
    QString whatIsLost() const;
    void countConversion();
    void createDigitalAction(bool included);
    void createLogActions();
    void reportNotStarted();
    void updateStatusLine();
    void endList();

    WorkerClient *worker;
    ConversionProgress *progressBar;
    QLabel *statusLine;
    QAction *digitalAction = nullptr;
    QAction *convertFolderAction = nullptr;
    QAction *outputFolderAction = nullptr;
    // Empty: each document beside its recording.
    QString outputFolder;
    QStringList queue;
    QStringList notStarted;
    // The files of queued folders, by path.
    QHash<QString, QString> namesBelowFolders;
    QString currentPath;
    bool fileRunning = false;
    // The running file's document could not be created (its folder may be
    // read-only, or a folder may stand at its path).
    bool unwritable = false;
    int filesInList = 0;
    int filesStarted = 0;
    BatchTally tally;
};

#endif
