#ifndef CURSORREADOUT_H
#define CURSORREADOUT_H

#include "conversion/PreviewEnvelope.h"

#include <QString>
#include <QVector>

// What two cursors measure in the picture shown: the time between them and,
// per channel, the values at each, their difference, and the least,
// greatest and mean value between them. Taken from the envelope, so that a
// cursor move needs no new request: exact where a column holds one scan,
// at column resolution otherwise (said with "~").
struct CursorReadout
{
    struct Channel
    {
        QString name;
        QString unit;
        double first = 0;
        double second = 0;
        double least = 0;
        double greatest = 0;
        double mean = 0;
        bool valid = false;
    };

    // Seconds on the axis.
    double firstTime = 0;
    double secondTime = 0;
    // Whether each column holds a single scan.
    bool exact = false;
    // The sweep measured, overlaid: the first one read.
    QString sweep;
    QVector<Channel> channels;

    // Cursors at scans first and second of the axis.
    static CursorReadout measure(const PreviewEnvelope &envelope, double first, double second);
    // Lines for the window, a column per read-out.
    QString text() const;
    // Tab-separated with a header row, for a spreadsheet.
    QString table() const;
};

#endif
