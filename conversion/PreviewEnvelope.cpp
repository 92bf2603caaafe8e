/*
 * Carries a preview between processes as JSON and judges whether what arrived answers the request.
 * The sender calls toJson; the receiver calls fromJson, which fills in defaults for missing or
 * mistyped fields instead of failing, and then problemFor, which finds the values that do not fit
 * together. An envelope from fromJson therefore has to pass problemFor before its sizes are relied
 * on. The clock and start time checks are shared with the reader, so that it sends nothing the
 * receiver would refuse.
 */
#include "conversion/PreviewEnvelope.h"

#include "conversion/PreviewRequest.h"

#include <QDate>
#include <QJsonArray>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A channel's columns travel as one base64 string: its minima, then its
// maxima, big-endian doubles. Exact, and its length is checked on arrival.
QString encodeColumns(const PreviewEnvelope::Column &column)
{
    // The bytes can stay uninitialized because the loops below write each of them: 800 columns
    // take 800 * 2 * 8 = 12,800 bytes.
    QByteArray bytes(int(sizeof(double)) * (column.minima.size() + column.maxima.size()), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QVector<double> *values : {&column.minima, &column.maxima}) {
        for (double value : *values) {
            quint64 bits;
            // The bit pattern is copied, not a number printed, so NaN for an empty column
            // survives; JSON has no number for it.
            std::memcpy(&bits, &value, sizeof bits);
            qToBigEndian(bits, out);
            out += sizeof bits;
        }
    }
    return QString::fromLatin1(bytes.toBase64());
}

// Empty columns when the text does not hold exactly width pairs.
PreviewEnvelope::Column decodeColumns(const QJsonValue &value, int width)
{
    PreviewEnvelope::Column column;
    const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
    // Width 100 needs exactly 1600 bytes. Text that is not a string or not base64 decodes to some
    // other length and ends here as well, and problemFor then refuses the empty columns.
    if (width <= 0 || bytes.size() != 2 * width * int(sizeof(double)))
        return column;
    column.minima.resize(width);
    column.maxima.resize(width);
    const char *in = bytes.constData();
    for (QVector<double> *values : {&column.minima, &column.maxima}) {
        for (double &target : *values) {
            const quint64 bits = qFromBigEndian<quint64>(in);
            std::memcpy(&target, &bits, sizeof target);
            in += sizeof bits;
        }
    }
    return column;
}

// A JSON number, NaN for anything else: a time not given.
double timeFrom(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

// NaN fails the comparisons, so it is never whole.
bool isWhole(double value, double least, double greatest)
{
    return value >= least && value <= greatest && std::floor(value) == value;
}

} // namespace

// The limit is 31,622,400 seconds. NaN is no start time either, so a caller that allows a missing
// time has to test for NaN first.
bool PreviewEnvelope::isStartTime(double seconds)
{
    return seconds >= 0 && seconds <= 366.0 * 24 * 3600;
}

// The ranges are checked before the fields are cast to int for QDate, which then refuses days such
// as 30 February. Only the seconds may have a fraction: 59.5 passes, 60 does not.
bool PreviewEnvelope::isClock(const QVector<double> &fields)
{
    return fields.size() == 6 && isWhole(fields.at(0), 1900, 9999) && isWhole(fields.at(1), 1, 12)
           && isWhole(fields.at(2), 1, 31) && QDate(int(fields.at(0)), int(fields.at(1)), int(fields.at(2))).isValid()
           && isWhole(fields.at(3), 0, 23) && isWhole(fields.at(4), 0, 59) && fields.at(5) >= 0 && fields.at(5) < 60;
}

QString PreviewEnvelope::problemFor(const PreviewRequest &request) const
{
    // A preview that failed shows nothing, so its other fields are not judged.
    if (!ok)
        return QString();
    // Overlaid sweeps have a trace each; sweeps in sequence share one, even when there are none.
    const qint64 traceCount = overlay ? sweeps.size() : 1;
    if (width < 1 || width > qMin(request.width, maxWidth))
        return QStringLiteral("a width it was not asked for");
    if (sweeps.size() > qMax(request.sweeps, 0) || overlay != request.overlay || sweepCount < sweeps.size())
        return QStringLiteral("sweeps it was not asked for");
    if (hiddenLines < 0 || hiddenLines > maxLines)
        return QStringLiteral("more digital lines than a recording holds");
    // traceCount is 64 bits wide, which makes the whole product so: an int could overflow before
    // the comparison.
    if (traces.size() != traceCount || traceCount * channels.size() * width > maxColumns)
        return QStringLiteral("more traces than asked for");
    // The order matters: once firstScan is known to lie within the axis, the subtraction cannot go
    // below 0, and no sum of two large numbers is needed. With an axis of 1000 and a first scan of
    // 900, at most 100 scans pass.
    if (firstScan < 0 || scans < 0 || axisScans < 0 || firstScan > axisScans || scans > axisScans - firstScan
        || !std::isfinite(sampleRate) || sampleRate <= 0)
        return QStringLiteral("a time range that is no range");
    if (!runStart.isEmpty() && !isClock(runStart))
        return QStringLiteral("a clock that is no date and time");
    for (const Sweep &sweep : sweeps) {
        if (!std::isnan(sweep.startTime) && !isStartTime(sweep.startTime))
            return QStringLiteral("a sweep's start that is no time in its run");
    }
    for (const Trace &trace : traces) {
        if (trace.size() != channels.size())
            return QStringLiteral("a trace without its channels");
        // Columns that decodeColumns could not read arrive empty and are caught here, so whoever
        // draws may index every column up to width.
        for (const Column &column : trace) {
            if (column.minima.size() != width || column.maxima.size() != width)
                return QStringLiteral("columns of another width");
        }
    }
    return QString();
}

QJsonObject PreviewEnvelope::toJson() const
{
    QJsonArray channelList;
    for (const Channel &channel : channels)
        channelList.append(QJsonObject{{"name", channel.name}, {"unit", channel.unit}, {"digital", channel.digital},
                                       {"calibrated", channel.calibrated}});
    QJsonArray sweepList;
    for (const Sweep &sweep : sweeps) {
        // Scan counts travel as doubles, which hold whole numbers exactly up to 2^53.
        QJsonObject entry{{"name", sweep.name}, {"scans", double(sweep.scans)}, {"readable", sweep.readable}};
        // A missing time is left out of the object, and timeFrom turns the missing key back into
        // NaN.
        if (!std::isnan(sweep.startTime))
            entry.insert("startTime", sweep.startTime);
        sweepList.append(entry);
    }
    QJsonArray traceList;
    for (const Trace &trace : traces) {
        QJsonArray columns;
        for (const Column &column : trace)
            columns.append(encodeColumns(column));
        traceList.append(columns);
    }
    QJsonArray clock;
    for (double field : runStart)
        clock.append(field);
    // The keys are those fromJson looks up: one renamed here alone would arrive as its default,
    // without an error.
    return QJsonObject{
        {"ok", ok},
        {"runStart", clock},
        {"sampleRate", sampleRate},
        {"sweepCount", sweepCount},
        {"firstSweep", firstSweep},
        {"sweeps", sweepList},
        {"channels", channelList},
        {"hiddenLines", hiddenLines},
        {"overlay", overlay},
        {"firstScan", double(firstScan)},
        {"scans", double(scans)},
        {"axisScans", double(axisScans)},
        {"width", width},
        {"traces", traceList},
    };
}

PreviewEnvelope PreviewEnvelope::fromJson(const QJsonObject &object)
{
    PreviewEnvelope envelope;
    envelope.ok = object.value("ok").toBool();
    envelope.sampleRate = object.value("sampleRate").toDouble();
    envelope.sweepCount = object.value("sweepCount").toInt();
    envelope.firstSweep = object.value("firstSweep").toInt();
    for (const QJsonValue &value : object.value("sweeps").toArray()) {
        const QJsonObject sweep = value.toObject();
        envelope.sweeps.append({sweep.value("name").toString(), qint64(sweep.value("scans").toDouble()),
                                sweep.value("readable").toBool(), timeFrom(sweep.value("startTime"))});
    }
    // Anything but six numbers is no clock, and the check refuses it.
    const QJsonArray clock = object.value("runStart").toArray();
    // Up to seven fields are kept: the seventh makes a longer list fail the test for six, where
    // cutting it at six would make it pass. A field that is no number becomes NaN and fails too.
    for (int i = 0; i < clock.size() && i <= 6; ++i)
        envelope.runStart.append(timeFrom(clock.at(i)));
    for (const QJsonValue &value : object.value("channels").toArray()) {
        const QJsonObject channel = value.toObject();
        envelope.channels.append({channel.value("name").toString(), channel.value("unit").toString(),
                                  channel.value("digital").toBool(), channel.value("calibrated").toBool()});
    }
    envelope.hiddenLines = object.value("hiddenLines").toInt();
    envelope.overlay = object.value("overlay").toBool();
    envelope.firstScan = qint64(object.value("firstScan").toDouble());
    envelope.scans = qint64(object.value("scans").toDouble());
    envelope.axisScans = qint64(object.value("axisScans").toDouble());
    envelope.width = object.value("width").toInt();
    // Bounded before anything is decoded: the check compares the rest.
    const QJsonArray traceList = object.value("traces").toArray();
    // At the full width of 8192, 64 traces times channels reach maxColumns exactly. The channel
    // count is taken as at least 1, so that traces are limited even without channels. A failed
    // preview has width 0 and returns here; for other envelopes problemFor compares the missing
    // traces with the sweeps.
    if (envelope.width < 1 || envelope.width > maxWidth
        || qint64(traceList.size()) * qMax(envelope.channels.size(), 1) * envelope.width > maxColumns)
        return envelope;
    for (const QJsonValue &value : traceList) {
        Trace trace;
        for (const QJsonValue &column : value.toArray())
            trace.append(decodeColumns(column, envelope.width));
        envelope.traces.append(trace);
    }
    return envelope;
}
