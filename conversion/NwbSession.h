#ifndef NWBSESSION_H
#define NWBSESSION_H

#include "conversion/DocumentFormat.h"
#include "document/DocumentModel.h"
#include "document/NwbContent.h"
#include "wavesurfer/RecordingClock.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

// What an NWB file says of its recording beyond the samples: when the
// session started, its identifier, the sweeps' numbers and times.
namespace NwbSession {

// An IANA name ("Europe/Berlin"), "UTC", or an offset from it ("+02:00",
// "-0500", "UTC+2"); empty for the machine's zone. Invalid when unknown.
// Read before a confined process loses its files: a zone's rules are files.
QTimeZone timeZone(const QString &name);

struct Recording
{
    DocumentModel model;
    QString version;
    QStringList sweepNames;
    bool calibrated = true;
    RecordingClock clock;
    // Seconds since 1970 of the file's last change, for a recording without
    // a clock; negative when unknown.
    qint64 modifiedSeconds = -1;
};

// The content of the file; warning says what stood in for a missing clock.
NwbContent content(const Recording &recording, const DocumentOptions &options, const QTimeZone &zone,
                   QString &warning);

// A hash of what the recording's header and sweeps' shapes say (version, rate,
// channels and their scaling, lines, clock, sweeps' names, scans and times),
// so that the same recording always gets the same identifier.
QString identifier(const Recording &recording);

}

#endif
