#ifndef FILECONVERTER_H
#define FILECONVERTER_H

#include "document/StelvarDocument.h"
#include "ui/DragAndDropWindow.h"
#include "wavesurfer/Hdf5FileReader.h"

#include <QStringList>
#include <QVector>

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

    // Header and recording state (wavesurfer/WaveSurferHeader.cpp).
    bool reportReaderError();
    bool readHeader();
    // One sweep's samples, scaled (wavesurfer/SweepReading.cpp).
    bool readSweep(const QString &sweepName);

private:
    struct HeaderTables;
    bool reportNewReaderError(int failuresBefore);
    void readChannelTables(HeaderTables &header, const QString &namesPath,
                           const QString &unitsPath, const QString &scalesPath);
    void readFlatHeader(HeaderTables &header);
    QString readGroupedHeader(HeaderTables &header);

protected:
    // The whole document (document/DocumentAssembly.cpp).
    bool writeDocument();
    void writeSweepColumns();

    Hdf5FileReader reader;
    StelvarDocument document;

    QStringList sweepNames;
    double sampleRate = 0;
    int channelCount = 0;
    int sweepCount = 0;
    int scansPerSweep = 0;
    QStringList channelNames;
    QStringList channelUnits;
    QVector<double> channelScales;
    QVector<QVector<double>> scalingCoefficients;
    QVector<QVector<double>> scaledSweep;
    // Raw rows of the sweep read last, kept so that the next sweep reuses them.
    QVector<QVector<qint16>> rawSweep;

    int filesConverted = 0;
};

#endif
