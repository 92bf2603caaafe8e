#include "conversion/DocumentSummary.h"

#include <algorithm>

namespace {
// A header of tens of thousands of channels still gives a line to read.
const int listedChannels = 8;

QString counted(qint64 count, const QString &one, const QString &many)
{
    return QString::number(count) + ' ' + (count == 1 ? one : many);
}

// Milliseconds for sweeps of a second and more, four digits below.
QString seconds(double value)
{
    // 0.9996 reads "1.000" and 0.25 reads "0.25", since the second format drops trailing zeros.
    return value >= 0.9995 ? QString::number(value, 'f', 3) : QString::number(value, 'g', 4);
}
}

QString DocumentSummary::describe(const QStringList &names, const QStringList &units,
                                  const QStringList &lines, const QVector<qint64> &scans,
                                  double sampleRate, qint64 bytes)
{
    QStringList parts;
    if (!names.isEmpty()) {
        QStringList channels;
        // value(i) gives an empty string past the end of units, so at(i) is reached only for an
        // entry that exists.
        for (int i = 0; i < names.size() && i < listedChannels; ++i)
            channels.append(units.value(i).isEmpty() ? names.at(i) : names.at(i) + ' ' + units.at(i));
        if (names.size() > listedChannels)
            channels.append("...");
        parts.append(counted(names.size(), "channel", "channels") + " (" + channels.join(", ") + ")");
    }
    if (!lines.isEmpty())
        parts.append(counted(lines.size(), "digital line", "digital lines"));
    QString text = parts.join(" + ") + ", " + counted(scans.size(), "sweep", "sweeps");
    if (!scans.isEmpty()) {
        const auto shortest = *std::min_element(scans.cbegin(), scans.cend());
        const auto longest = *std::max_element(scans.cbegin(), scans.cend());
        text += " of " + seconds(double(shortest) / sampleRate);
        // Sweeps of equal length show one duration instead of a range.
        if (longest != shortest)
            text += " to " + seconds(double(longest) / sampleRate);
        text += " s";
    }
    return text + " at " + rate(sampleRate) + ", " + size(bytes);
}

QString DocumentSummary::size(qint64 bytes)
{
    // Units are decimal, and the unit is chosen before rounding.
    if (bytes < 1000 * 1000)
        return QString::number(double(bytes) / 1e3, 'f', 1) + " kB";
    if (bytes < 1000LL * 1000 * 1000)
        return QString::number(double(bytes) / 1e6, 'f', 1) + " MB";
    return QString::number(double(bytes) / 1e9, 'f', 2) + " GB";
}

QString DocumentSummary::rate(double sampleRate)
{
    // Up to six significant digits without trailing zeros: 44100 reads "44.1 kHz".
    if (sampleRate >= 1000)
        return QString::number(sampleRate / 1000, 'g', 6) + " kHz";
    return QString::number(sampleRate, 'g', 6) + " Hz";
}
