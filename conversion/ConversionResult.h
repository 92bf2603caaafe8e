#ifndef CONVERSIONRESULT_H
#define CONVERSIONRESULT_H

#include "conversion/ConversionOutcome.h"
#include "conversion/PreviewEnvelope.h"
#include "conversion/RecordingFacts.h"

#include <QJsonObject>
#include <QMetaType>
#include <QStringList>

// How one conversion ended and what its document holds: all that comes back
// from the engine, in-process or from a worker.
struct ConversionResult
{
    ConversionOutcome outcome = ConversionOutcome::Failed;
    // The document written; zero and empty unless Converted.
    int channels = 0;
    // The sweeps it holds; a sweep that could not be read is not among them.
    int sweeps = 0;
    // Sweeps that could not be read and are missing from the document.
    int sweepsFailed = 0;
    double sampleRate = 0;
    QStringList channelNames;
    // The digital lines the document holds.
    QStringList digitalLines;
    // The size of the document written, for the front end to check.
    qint64 documentBytes = 0;

    QJsonObject toJson() const;
    static ConversionResult fromJson(const QJsonObject &object);
};

// How reading what a file holds ended (Converted when its header could be
// read), and what it holds.
struct InspectionResult
{
    ConversionOutcome outcome = ConversionOutcome::Failed;
    RecordingFacts facts;
};

// How working out a picture of a recording ended (Converted when it answers
// the request within its bounds), and its columns.
struct PreviewResult
{
    ConversionOutcome outcome = ConversionOutcome::Failed;
    PreviewEnvelope envelope;
};

namespace ConversionOutcomes {
QString name(ConversionOutcome outcome);
// Anything unknown reads as Failed.
ConversionOutcome named(const QString &name);
}

Q_DECLARE_METATYPE(ConversionResult)
Q_DECLARE_METATYPE(InspectionResult)
Q_DECLARE_METATYPE(PreviewResult)

#endif
