#ifndef DOCUMENTFORMAT_H
#define DOCUMENTFORMAT_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The kind of file a conversion writes, and what an NWB file needs beyond
// the recording. One setting of a batch, carried by each request.
enum class DocumentFormat : quint8 { Stelvar, Nwb };

struct DocumentOptions
{
    DocumentFormat format = DocumentFormat::Stelvar;
    // Deflate's level, 0 to 9; negative stores the chunks as they are.
    int nwbCompression = 4;
    // The metadata file's JSON, checked by the front end before the batch.
    QByteArray nwbMetadata;
    // An IANA name or a UTC offset such as "+02:00"; empty for the machine's.
    QString timeZone;
    // Seconds since 1970 for the file's creation date (SOURCE_DATE_EPOCH);
    // negative for the time of conversion.
    qint64 createdSeconds = -1;

    // ".stlv" or ".nwb".
    QString suffix() const { return format == DocumentFormat::Nwb ? QStringLiteral(".nwb") : QStringLiteral(".stlv"); }
    bool isNwb() const { return format == DocumentFormat::Nwb; }

    // Reads a metadata file into json; empty on success, else why it is
    // refused, naming the file.
    static QString readMetadata(const QString &path, QByteArray &json);
    // An IANA name, "UTC" or an offset; empty names the machine's zone.
    static bool knownTimeZone(const QString &name);
    // SOURCE_DATE_EPOCH when it holds a whole number of seconds, else -1.
    static qint64 sourceDateEpoch();

    // Only what differs from a Stelvar document crosses.
    void addTo(QJsonObject &object) const;
    static DocumentOptions from(const QJsonObject &object);
};

#endif
