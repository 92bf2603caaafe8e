/*
 * Validates the document settings a user supplies and carries them through a JSON object. addTo
 * and from mirror each other: a key that addTo leaves out comes back as the default that from
 * gives it, so the two must change together.
 */
#include "conversion/DocumentFormat.h"

#include "conversion/NwbSession.h"
#include "document/NwbMetadata.h"

#include <QFile>

namespace {
// Far above any person's metadata.
const qint64 mostMetadataBytes = 1 << 20;
}

QString DocumentOptions::readMetadata(const QString &path, QByteArray &json)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "The metadata file cannot be read: " + path;
    // Asks for one byte past the limit: a file of exactly 1048576 bytes passes, while a larger one
    // is detected without being loaded whole.
    json = file.read(mostMetadataBytes + 1);
    if (json.size() > mostMetadataBytes)
        return "The metadata file is larger than 1 MB: " + path;
    NwbMetadata metadata;
    const QString problem = metadata.read(json);
    if (!problem.isEmpty())
        return "The metadata file " + path + " is refused: " + problem;
    return QString();
}

bool DocumentOptions::knownTimeZone(const QString &name)
{
    return NwbSession::timeZone(name).isValid();
}

qint64 DocumentOptions::sourceDateEpoch()
{
    bool ok = false;
    // An unset variable, other text or an overflowing number leaves ok false and so gives -1, as a
    // negative number does.
    const qint64 seconds = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    return ok && seconds >= 0 ? seconds : -1;
}

void DocumentOptions::addTo(QJsonObject &object) const
{
    if (!isNwb())
        return;
    object.insert("format", QStringLiteral("nwb"));
    object.insert("nwbCompression", nwbCompression);
    if (!nwbMetadata.isEmpty())
        object.insert("nwbMetadata", QString::fromUtf8(nwbMetadata));
    if (!timeZone.isEmpty())
        object.insert("timeZone", timeZone);
    if (createdSeconds >= 0)
        object.insert("created", double(createdSeconds));
}

DocumentOptions DocumentOptions::from(const QJsonObject &object)
{
    DocumentOptions options;
    if (object.value("format").toString() != QLatin1String("nwb"))
        return options;
    options.format = DocumentFormat::Nwb;
    // A level of 12 becomes 9 and -7 becomes -1; a missing or non-numeric one becomes 4.
    options.nwbCompression = qBound(-1, object.value("nwbCompression").toInt(4), 9);
    options.nwbMetadata = object.value("nwbMetadata").toString().toUtf8();
    options.timeZone = object.value("timeZone").toString();
    // A missing key gives -1, which stands for the time of conversion.
    options.createdSeconds = qint64(object.value("created").toDouble(-1));
    return options;
}
