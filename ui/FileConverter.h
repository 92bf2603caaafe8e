#ifndef FILECONVERTER_H
#define FILECONVERTER_H

#include "conversion/ConversionEngine.h"
#include "ui/DragAndDropWindow.h"

// The main window: converts every WaveSurfer file that reaches it into a
// Stelvar document beside it, logging each step.
class FileConverter : public DragAndDropWindow
{
    Q_OBJECT

public:
    explicit FileConverter(QWidget *parent = nullptr);

protected:
    void createOpenAction() override;
    bool processFile(const QString &path) override;

    ConversionEngine engine;
    int filesConverted = 0;
};

#endif
