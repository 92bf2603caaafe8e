#include "ui/FileConverter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSettings>

namespace {
const char *const counterKey = "numberOfFilesConverted";
const char *const notWaveSurferText = "Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ";
}

FileConverter::FileConverter(QWidget *parent)
    : DragAndDropWindow(parent)
{
    setUpActions();
    setWindowTitle(tr("Drag acquired data files here to convert them to another format"));

    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setOrganizationDomain("stelvar-dizazedodi.org");
    QCoreApplication::setApplicationName("StelvarFileConverter");

    const QSettings settings;
    filesConverted = settings.value(counterKey, 0).toInt();
}

void FileConverter::createOpenAction()
{
    openAction = new QAction(tr("C&onvert WaveSurfer Files..."), this);
    openAction->setShortcuts(QKeySequence::Open);
    openAction->setStatusTip(tr("Convert one or more WaveSurfer files to Stelvar format"));
    connect(openAction, SIGNAL(triggered()), this, SLOT(openViaMenu()));
}

bool FileConverter::processFile(const QString &path)
{
    reader.openFile(path);
    if (reportReaderError()) {
        append(notWaveSurferText + strippedName(path));
        return false;
    }
    append("Reading file: " + strippedName(path));

    // Only the file name's own suffix changes: the document lands beside the input.
    const QString outputPath = path.left(path.size() - 3) + ".stlv";
    if (!document.open(outputPath)) {
        append("Error: Could not create a new file named: " + outputPath);
        append("Make sure that you have write permission for the export directory.\n");
        reader.closeFile();
        return false;
    }

    bool converted = writeDocument();
    reader.closeFile();
    const bool written = document.close();
    if (converted && !written) {
        append("Error: could not write the whole document, it was removed: " + outputPath);
        QFile::remove(outputPath);
        converted = false;
    }
    if (converted) {
        append("Successfully converted file to new Stelvar file");
        ++filesConverted;
        QSettings settings;
        settings.setValue(counterKey, filesConverted);
    }
    return converted;
}
