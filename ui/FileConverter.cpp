#include "ui/FileConverter.h"

#include <QAction>
#include <QApplication>
#include <QSettings>

namespace {
const char *const counterKey = "numberOfFilesConverted";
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
    engine.setLogSink([this](const QString &line) { append(line); });
    if (engine.convert(path) != ConversionEngine::Outcome::Converted)
        return false;
    ++filesConverted;
    QSettings settings;
    settings.setValue(counterKey, filesConverted);
    return true;
}
