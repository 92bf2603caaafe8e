#ifndef FILEOUTCOME_H
#define FILEOUTCOME_H

#include "conversion/ConversionResult.h"
#include "conversion/RecordingFacts.h"

#include <QMetaType>
#include <QStringList>

// What a picture drawn of a recording shows, and where it was written.
struct PictureResult
{
    double sampleRate = 0;
    QStringList channelNames;
    QStringList digitalLines;
    // The sweeps drawn, and those that could not be read.
    int sweeps = 0;
    int sweepsFailed = 0;
};

// How one file of a batch ended, whatever the front end: the one thing a
// batch counts. What the file's request gave travels beside it, for the
// front end to show; only the part of its request is filled.
struct FileOutcome
{
    enum class Ending {
        Converted,
        // Its document, or picture, is written without the sweeps that
        // could not be read: a batch that says "converted" has every sweep.
        LostSweeps,
        Failed,
        // Failed before any worker saw it: missing, a name that cannot be
        // opened, a second input of one document.
        Refused,
        // Stopped while it ran, or never started.
        Cancelled,
        // Left alone for the document already there.
        Skipped,
        // A folder with no recording below it: no file, counted nowhere.
        NoRecordings,
    };

    Ending ending = Ending::Failed;
    ConversionResult document;
    RecordingFacts facts;
    PictureResult picture;
    double seconds = 0;

    // Written, or left alone, with every sweep.
    bool complete() const { return ending == Ending::Converted || ending == Ending::Skipped; }
    // Whether a document or picture was written, whole or not.
    bool written() const { return ending == Ending::Converted || ending == Ending::LostSweeps; }
    bool failed() const { return ending == Ending::Failed || ending == Ending::LostSweeps || ending == Ending::Refused; }
};

Q_DECLARE_METATYPE(FileOutcome)

#endif
