/*
 * Build fills one list of channels and one of tables, and convert reads both, so build must run
 * before convert and never alongside it. Each channel holds the index of its table, or -1 when it
 * has none. Both routes end in scale, which runs the polynomial in blocks and swaps each result's
 * bytes, so a lookup is a plain copy. Digital lines need neither list.
 */
#include "document/ScaledValueTables.h"

#include "document/SampleScaling.h"

#include <QtEndian>

#include <cstring>

namespace {

const int tableSize = 65536;
// Samples scaled at a time, through a buffer on the stack.
const int stepSize = 4096;

quint64 bigEndianBits(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return qToBigEndian(bits);
}

// Compares bits, not values: 0.0 and -0.0 count as different, since they would be written
// differently, while a NaN matches its own bit pattern.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameScaling(double scale, const QVector<double> &coefficients, double otherScale,
                 const QVector<double> &otherCoefficients)
{
    if (!sameBits(scale, otherScale) || coefficients.size() != otherCoefficients.size())
        return false;
    for (int i = 0; i < coefficients.size(); ++i) {
        if (!sameBits(coefficients.at(i), otherCoefficients.at(i)))
            return false;
    }
    return true;
}

}

void ScaledValueTables::build(const QVector<double> &scales,
                              const QVector<QVector<double>> &coefficients, qint64 budgetBytes)
{
    channels.clear();
    tables.clear();
    const int channelCount = qMin(scales.size(), coefficients.size());
    const qint64 tableBytes = tableSize * qint64(sizeof(quint64));
    // A table takes 65536 * 8 = 524288 bytes, so the default 32 MiB allows 64 tables; a budget
    // below one table's size allows none.
    const qint64 maxTables = budgetBytes / tableBytes;


    for (int i = 0; i < channelCount; ++i) {
        Channel channel;
        channel.scale = scales.at(i);
        channel.coefficients = coefficients.at(i);
        for (int j = 0; j < i && channel.table < 0; ++j) {
            if (sameScaling(channel.scale, channel.coefficients, channels[j].scale,
                            channels[j].coefficients))
                channel.table = channels[j].table;
        }
        if (channel.table < 0 && qint64(tables.size()) < maxTables) {
            std::unique_ptr<quint64[]> table(new quint64[tableSize]);
            qint16 raw[stepSize];
            for (int start = 0; start < tableSize; start += stepSize) {
                // The index is the sample's bits read as unsigned: entry 32768 holds the value for
                // -32768 and entry 65535 that for -1. Sixteen steps of 4096 fill the table
                // exactly, which matters because new leaves it uninitialised.
                for (int k = 0; k < stepSize; ++k)
                    raw[k] = qint16(quint16(start + k));
                scale(channel, raw, stepSize, table.get() + start);
            }
            channel.table = int(tables.size());
            tables.push_back(std::move(table));
        }
        channels.push_back(channel);
    }
}

void ScaledValueTables::convert(int channel, const qint16 *raw, int count, quint64 *out) const
{
    // A channel outside those built makes at() throw std::out_of_range.
    const Channel &c = channels.at(size_t(channel));
    if (c.table < 0) {
        scale(c, raw, count, out);
        return;
    }
    const quint64 *table = tables[size_t(c.table)].get();
    for (int k = 0; k < count; ++k)
        out[k] = table[quint16(raw[k])];
}

// The expression that makes the tables, and that scales the samples of a
// channel without one: the same bits either way.
void ScaledValueTables::scale(const Channel &channel, const qint16 *raw, int count, quint64 *out)
{
    double values[stepSize];
    for (int start = 0; start < count; start += stepSize) {
        // The last step may be short: 5000 samples go as 4096 and then 904.
        const int step = qMin(stepSize, count - start);
        SampleScaling::scaleSamples(raw + start, step, channel.scale, channel.coefficients, values);
        for (int k = 0; k < step; ++k)
            out[start + k] = bigEndianBits(values[k]);
    }
}

int ScaledValueTables::tableCount() const
{
    return int(tables.size());
}

void ScaledValueTables::convertLine(const quint32 *bits, int count, int line, quint64 *out)
{
    // The line must be 0 to 31, as a wider shift of a 32-bit word is undefined.
    const quint64 levels[2] = {bigEndianBits(0.0), bigEndianBits(1.0)};
    for (int k = 0; k < count; ++k)
        out[k] = levels[(bits[k] >> line) & 1u];
}
