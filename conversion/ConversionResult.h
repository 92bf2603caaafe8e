#ifndef CONVERSIONRESULT_H
#define CONVERSIONRESULT_H

#include "conversion/ConversionOutcome.h"
#include "conversion/PreviewEnvelope.h"
#include "conversion/RecordingFacts.h"

#include <QJsonObject>
#include <QMetaType>
#include <QStringList>

// How one file ended and what its document holds: all that comes back from
// the engine, in-process or from a worker.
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
    // An inspection's findings; ok is false after a conversion.
    RecordingFacts facts;
    // A preview's columns; ok is false after anything else.
    PreviewEnvelope preview;

    QJsonObject toJson() const;
    static ConversionResult fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(ConversionResult)

#endif
