#ifndef PREVIEWREQUEST_H
#define PREVIEWREQUEST_H

#include <QJsonObject>
#include <QString>

// What a front end asks to see of one recording: a range of sweeps, a range
// of scans on their time axis, and the pixel columns to fit it into.
struct PreviewRequest
{
    QString input;
    // How the log names the input; empty for its file name.
    QString displayName;
    // Whether the active digital lines come after the analog channels.
    bool digital = false;
    int firstSweep = 0;
    int sweeps = 1;
    // On the time axis: each sweep's own (overlay) or the sweeps one after
    // the other. scans 0 runs to the end.
    qint64 firstScan = 0;
    qint64 scans = 0;
    int width = 1;
    // Every sweep on one time axis, each its own trace.
    bool overlay = false;

    QJsonObject toJson() const;
    static PreviewRequest fromJson(const QJsonObject &object);
};

#endif
