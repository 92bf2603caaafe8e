#ifndef INFOREPORT_H
#define INFOREPORT_H

#include "cli/BatchReport.h"

#include <QByteArray>

// What --info prints for one file: its log lines, then what the recording
// holds, as lines or as one JSON object.
class InfoReport
{
public:
    static QByteArray text(const FileResult &result);
    static QByteArray jsonText(const FileResult &result);
};

#endif
