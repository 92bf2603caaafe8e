/*
 * Gathers what an NWB file states about a recording beside its samples. The content function takes
 * an already resolved time zone, derives an identifier from the header data, settles the session
 * start, copies the channels' scaling and lays the sweeps out in time. A recording without a
 * usable clock still gets a start, and the substitute is reported through warning. That string has
 * to come in empty, because content reads it back to decide whether a note belongs in the file.
 */
#include "conversion/NwbSession.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRegularExpression>

#include <cmath>

namespace NwbSession {

QTimeZone timeZone(const QString &name)
{
    const QString text = name.trimmed();
    if (text.isEmpty())
        return QTimeZone::systemTimeZone();
    if (text == QLatin1String("UTC") || text == QLatin1String("Z"))
        return QTimeZone::utc();
    // The hour takes one or two digits and the minutes exactly two, so "+530" is matched as 5 and
    // 30 after the hour gives back its second digit.
    const QRegularExpressionMatch offset =
            QRegularExpression(QStringLiteral("^(?:UTC)?([+-])(\\d{1,2})(?::?(\\d{2}))?$")).match(text);
    if (offset.hasMatch()) {
        const int hours = offset.captured(2).toInt();
        const int minutes = offset.captured(3).toInt();
        // An offset out of range gives an invalid zone, the same sign a caller gets for an unknown
        // name.
        if (hours > 14 || minutes > 59)
            return QTimeZone();
        // "-0500" gives 5 and 0, so -18000 seconds; in "UTC+2" the minutes are not captured and
        // count as 0.
        const int seconds = (hours * 3600 + minutes * 60) * (offset.captured(1) == QLatin1String("-") ? -1 : 1);
        return QTimeZone(seconds);
    }
    return QTimeZone(text.toUtf8());
}

QString identifier(const Recording &recording)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    const DocumentModel &m = recording.model;
    // The order and types of these fields are part of the identifier: changing either gives known
    // recordings new ones. The file's modification time is left out, so touching a file does not
    // change its identifier.
    out << recording.version << m.sampleRate << m.channelNames << m.channelUnits << m.scales << m.coefficients
        << m.lineNames << recording.clock.runStart << recording.sweepNames << m.sweepScans
        << recording.clock.sweepTimes;
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    // 32 hex digits keep the first 128 bits of the hash.
    return QStringLiteral("wavesurfer-") + QString::fromLatin1(hash.left(32));
}

namespace {

int sweepNumber(const QString &name, int index)
{
    // The digits at the end of the name count, so "sweep_0012" is 12. A name without them, or with
    // a number too large for an int, takes its place in the list, counted from 1.
    const QRegularExpressionMatch digits = QRegularExpression(QStringLiteral("(\\d+)$")).match(name);
    bool ok = false;
    const int number = digits.captured(1).toInt(&ok);
    return ok ? number : index + 1;
}

QDateTime runStart(const Recording &recording, const QTimeZone &zone, QString &warning)
{
    const QVector<double> &c = recording.clock.runStart;
    if (c.size() == 6) {
        // The seconds carry a fraction: 12.25 becomes second 12 and 250 milliseconds. Fields that
        // make no valid date and time fall through to the substitutes below.
        const double seconds = std::floor(c.at(5));
        const int millis = int(std::lround((c.at(5) - seconds) * 1000));
        const QDateTime start(QDate(int(c.at(0)), int(c.at(1)), int(c.at(2))),
                              QTime(int(c.at(3)), int(c.at(4)), int(seconds)).addMSecs(millis), zone);
        if (start.isValid())
            return start;
    }
    if (recording.modifiedSeconds >= 0) {
        warning = QStringLiteral("Warning: the recording has no clock at run start: the NWB file's session start "
                                 "time is the time the recording was last changed");
        return QDateTime::fromSecsSinceEpoch(recording.modifiedSeconds, zone);
    }
    warning = QStringLiteral("Warning: the recording has no clock at run start: the NWB file's session start "
                             "time is 1970-01-01 00:00 UTC, a placeholder");
    return QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
}

}

NwbContent content(const Recording &recording, const DocumentOptions &options, const QTimeZone &zone,
                   QString &warning)
{
    const DocumentModel &m = recording.model;
    NwbContent c;
    c.identifier = identifier(recording);
    c.sessionStart = runStart(recording, zone, warning);
    // The note is the warning without its "Warning: " prefix: the text starts two characters after
    // the first colon.
    if (!warning.isEmpty())
        c.sessionStartNote = warning.mid(warning.indexOf(':') + 2) + QLatin1Char('.');
    c.fileCreated = options.createdSeconds >= 0 ? QDateTime::fromSecsSinceEpoch(options.createdSeconds, zone)
                                                : QDateTime::currentDateTimeUtc().toTimeZone(zone);
    c.waveSurferVersion = recording.version.isEmpty() ? QStringLiteral("before 0.8") : recording.version;
    c.sampleRate = m.sampleRate;
    for (int i = 0; i < m.channelNames.size(); ++i) {
        NwbChannel channel;
        channel.name = m.channelNames.at(i);
        channel.unit = m.channelUnits.value(i);
        channel.scale = m.scales.value(i, 1);
        // The header pads every channel to the most coefficients any has
        // (four for the DAQ's cubic): a linear channel's zeros say nothing.
        channel.coefficients = m.coefficients.value(i);
        // {a, b, 0, 0} becomes {a, b}, while {a, b, 0, d} stays whole, since only zeros at the end
        // are dropped. Two coefficients remain even if the second is 0.
        while (channel.coefficients.size() > 2 && channel.coefficients.last() == 0)
            channel.coefficients.removeLast();
        channel.hasCoefficients = recording.calibrated;
        c.channels.append(channel);
    }
    c.digitalLines = m.lineNames;
    // A sweep without a timestamp follows the one before it.
    double next = 0;
    for (int s = 0; s < recording.sweepNames.size(); ++s) {
        NwbSweep sweep;
        sweep.number = sweepNumber(recording.sweepNames.at(s), s);
        // The list of times may be shorter than that of the sweeps: a missing entry reads as NaN
        // and is treated like a time that is not finite.
        const double stamp = recording.clock.sweepTimes.value(s, std::nan(""));
        sweep.startTime = std::isfinite(stamp) ? stamp : next;
        sweep.scans = m.sweepScans.value(s);
        // At 1000 scans a second, a sweep of 5000 scans starting at 10 s puts the next one without
        // a stamp at 15 s. A rate of 0 adds nothing instead of dividing by it.
        next = sweep.startTime + (m.sampleRate > 0 ? double(sweep.scans) / m.sampleRate : 0);
        c.sweeps.append(sweep);
    }
    c.metadata.read(options.nwbMetadata.isEmpty() ? QByteArray("{}") : options.nwbMetadata);
    c.compressionLevel = options.nwbCompression;
    return c;
}

}
