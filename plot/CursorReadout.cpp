/*
 * Turns two cursor positions into numbers read from the preview's columns, then into text.
 * measure() finds the column under each cursor, reads the channels there and runs over the columns
 * between for least, greatest and mean; text() and table() only format the result. A channel
 * lacking a value at one of the cursors stays in the list with valid false: text() says so,
 * table() leaves it out.
 */
#include "plot/CursorReadout.h"

#include "plot/AxisTicks.h"

#include <cmath>

namespace {

// With 500 scans from scan 1000 in 100 columns, scan 1250 falls in column 50. A position outside
// the picture takes the nearest end column. The width must be at least 1, which measure() checks
// first.
int columnOf(const PreviewEnvelope &envelope, double scan)
{
    const double place = (scan - envelope.firstScan) * envelope.width / qMax<qint64>(1, envelope.scans);
    return qBound(0, int(std::floor(place)), envelope.width - 1);
}

bool holds(const PreviewEnvelope::Column &column, int c)
{
    return std::isfinite(column.minima.at(c)) && std::isfinite(column.maxima.at(c));
}

double middle(const PreviewEnvelope::Column &column, int c)
{
    return (column.minima.at(c) + column.maxima.at(c)) / 2;
}

// Four significant digits of the greatest magnitude, in the prefixed unit.
QStringList formatted(const CursorReadout::Channel &channel, const QVector<double> &values, QString &unit)
{
    double magnitude = 0;
    for (double value : values)
        magnitude = qMax(magnitude, std::fabs(value));
    const AxisTicks::Unit prefixed = AxisTicks::unitFor(channel.unit, magnitude);
    unit = prefixed.text;
    const double shown = magnitude * prefixed.factor;
    // A shown magnitude of 12.34 gives two decimals, 0.5 gives four. The values share this count,
    // so smaller ones have fewer significant digits.
    const int decimals = shown > 0 ? qBound(0, 3 - int(std::floor(std::log10(shown))), 9) : 0;
    QStringList texts;
    for (double value : values)
        texts.append(QString::number(value * prefixed.factor, 'f', decimals));
    return texts;
}

QString timeText(double seconds)
{
    // The sign is dropped only for choosing the unit, so a negative difference keeps it.
    const AxisTicks::Unit unit = AxisTicks::unitFor(QStringLiteral("s"), std::fabs(seconds), 0);
    return QString::number(seconds * unit.factor, 'g', 7) + ' ' + unit.text;
}

} // namespace

CursorReadout CursorReadout::measure(const PreviewEnvelope &envelope, double first, double second)
{
    CursorReadout readout;
    if (!envelope.ok || envelope.width < 1 || envelope.sampleRate <= 0)
        return readout;
    readout.firstTime = first / envelope.sampleRate;
    readout.secondTime = second / envelope.sampleRate;
    readout.exact = envelope.scans <= envelope.width;
    // In an overlay, trace numbers follow sweep numbers. When no sweep was read, trace ends past
    // the last one, and value() yields an empty name and column rather than failing.
    int trace = 0;
    if (envelope.overlay) {
        while (trace < envelope.sweeps.size() && !envelope.sweeps.at(trace).readable)
            ++trace;
        readout.sweep = envelope.sweeps.value(trace).name;
    }
    // Ordered for the loop below, since the second cursor may stand left of the first; the
    // difference between the two keeps its sign.
    const int from = columnOf(envelope, qMin(first, second));
    const int to = columnOf(envelope, qMax(first, second));
    for (int c = 0; c < envelope.channels.size(); ++c) {
        Channel channel;
        channel.name = envelope.channels.at(c).name;
        channel.unit = envelope.channels.at(c).unit;
        const PreviewEnvelope::Column column = envelope.traces.value(trace).value(c);
        const int one = columnOf(envelope, first);
        const int two = columnOf(envelope, second);
        if (column.minima.size() == envelope.width && holds(column, one) && holds(column, two)) {
            channel.first = middle(column, one);
            channel.second = middle(column, two);
            channel.least = qInf();
            channel.greatest = -qInf();
            double sum = 0;
            int counted = 0;
            // With fewer scans than columns a scan fills several: each counts once.
            qint64 lastScan = -1;
            for (int i = from; i <= to; ++i) {
                // Three scans in nine columns: columns 0 to 2 map to the same scan and add one
                // value, not three.
                const qint64 scan = envelope.firstScan + qint64(i) * envelope.scans / envelope.width;
                if (!holds(column, i) || (readout.exact && scan == lastScan))
                    continue;
                lastScan = scan;
                channel.least = qMin(channel.least, column.minima.at(i));
                channel.greatest = qMax(channel.greatest, column.maxima.at(i));
                sum += middle(column, i);
                ++counted;
            }
            // Both cursors' columns hold values and lie within the loop, so there is something to
            // divide by. With several scans to a column this is the mean of the columns' middles,
            // not of the samples.
            channel.mean = sum / counted;
            channel.valid = true;
        }
        readout.channels.append(channel);
    }
    return readout;
}

QString CursorReadout::text() const
{
    const QString about = exact ? QString() : QStringLiteral("~");
    QStringList lines;
    QString head = QStringLiteral("1: %1   2: %2   \u0394t: %3")
                           .arg(timeText(firstTime), timeText(secondTime), timeText(secondTime - firstTime));
    if (!sweep.isEmpty())
        head += QStringLiteral("   (%1)").arg(sweep);
    lines.append(head);
    for (const Channel &channel : channels) {
        if (!channel.valid) {
            lines.append(channel.name + QStringLiteral(": no values"));
            continue;
        }
        QString unit;
        const QStringList v = formatted(channel, {channel.first, channel.second, channel.second - channel.first,
                                                  channel.least, channel.greatest, channel.mean}, unit);
        // One arg() call fills all the places at once, so a % in a channel's name is not taken for
        // a place marker.
        lines.append(QStringLiteral("%1 (%2):  at 1 %3%4,  at 2 %3%5,  \u0394 %3%6,  min %7,  max %8,  mean %3%9")
                             .arg(channel.name, unit, about, v.at(0), v.at(1), v.at(2), v.at(3), v.at(4), v.at(5)));
    }
    return lines.join('\n');
}

// Values stay in the channel's own unit, with ten significant digits, unlike in text(), which
// scales them to a prefix.
QString CursorReadout::table() const
{
    QStringList lines{QStringLiteral("channel\tunit\tat cursor 1\tat cursor 2\tdifference\tmin\tmax\tmean")};
    for (const Channel &channel : channels) {
        if (!channel.valid)
            continue;
        QStringList row{channel.name, channel.unit};
        for (double value : {channel.first, channel.second, channel.second - channel.first, channel.least,
                             channel.greatest, channel.mean})
            row.append(QString::number(value, 'g', 10));
        lines.append(row.join('\t'));
    }
    lines.append(QStringLiteral("time 1 (s)\t%1\ttime 2 (s)\t%2\tdelta t (s)\t%3")
                         .arg(firstTime, 0, 'g', 10).arg(secondTime, 0, 'g', 10).arg(secondTime - firstTime, 0, 'g', 10));
    return lines.join('\n') + '\n';
}
