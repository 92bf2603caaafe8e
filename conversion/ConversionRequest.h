#ifndef CONVERSIONREQUEST_H
#define CONVERSIONREQUEST_H

#include "conversion/DocumentFormat.h"

#include <QJsonObject>
#include <QString>

// What a front end asks of the engine for one file, to convert or to inspect.
struct ConversionRequest
{
    ConversionRequest(const QString &input = QString(), const QString &output = QString(),
                      const QString &displayName = QString(), bool digital = false,
                      bool check = false)
        : input(input), output(output), displayName(displayName), digital(digital), check(check)
    {
    }

    QString input;
    // Empty puts the document beside the input.
    QString output;
    // How the log names the input; empty for its file name.
    QString displayName;
    // Whether the document gets the recording's active digital input lines.
    bool digital = false;
    // Whether an inspection reads every sample, as a conversion would.
    bool check = false;
    // What kind of file a conversion writes.
    DocumentOptions document;

    // Where the document is written: output, or beside the input.
    QString documentPath() const;
    // The name the log gives the input.
    QString logName() const;

    QJsonObject toJson() const;
    static ConversionRequest fromJson(const QJsonObject &object);
};

#endif
