// Scales a large block of raw samples with a four-coefficient polynomial and
// compares the cost with the least any conversion must do: turn each sample
// into a double and divide it by the scale.
//
// Usage: bench_scaling [sample count]   (default 100000000, in 8 channels)

#include "document/SampleScaling.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <limits>

namespace {
const int channelCount = 8;
const int repetitions = 3;

// The baseline, kept out of line so that it is measured as one row at a time
// just like scaleSamples.
Q_NEVER_INLINE void convertOnly(const QVector<qint16> &raw, double scale, QVector<double> &out)
{
    const qint16 *samples = raw.constData();
    double *values = out.data();
    const int count = raw.size();
    for (int k = 0; k < count; ++k)
        values[k] = double(samples[k]) / scale;
}

// Reads back part of every row so that neither loop's output is dead.
double sampleSum(const QVector<double> &row)
{
    double sum = 0;
    for (int k = 0; k < row.size(); k += 997)
        sum += row.at(k);
    return sum;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    qint64 sampleCount = 100000000;
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1) {
        bool ok = false;
        sampleCount = arguments.at(1).toLongLong(&ok);
        if (!ok || sampleCount < channelCount
            || sampleCount / channelCount > std::numeric_limits<int>::max()) {
            out << "usage: bench_scaling [sample count]\n";
            return 1;
        }
    }
    const int scansPerChannel = int(sampleCount / channelCount);
    const qint64 totalSamples = qint64(scansPerChannel) * channelCount;

    // A repeatable sweep that uses the whole 16-bit range.
    QVector<QVector<qint16>> raw(channelCount);
    quint32 state = 12345;
    for (QVector<qint16> &row : raw) {
        row.resize(scansPerChannel);
        for (qint16 &sample : row) {
            state = state * 1664525u + 1013904223u;
            sample = qint16(state >> 16);
        }
    }
    const QVector<double> coefficients{-0.00504247, 0.000322399, -9.82121e-15, 6.78201e-18};
    const double scale = 0.1;
    QVector<double> row(scansPerChannel);

    qint64 bestScaling = std::numeric_limits<qint64>::max();
    qint64 bestBaseline = std::numeric_limits<qint64>::max();
    double checksum = 0;
    QElapsedTimer timer;
    for (int run = 0; run < repetitions; ++run) {
        qint64 elapsed = 0;
        for (const QVector<qint16> &channel : raw) {
            timer.start();
            convertOnly(channel, scale, row);
            elapsed += timer.nsecsElapsed();
            checksum += sampleSum(row);
        }
        bestBaseline = std::min(bestBaseline, elapsed);

        elapsed = 0;
        for (const QVector<qint16> &channel : raw) {
            timer.start();
            SampleScaling::scaleSamples(channel, scale, coefficients, row);
            elapsed += timer.nsecsElapsed();
            checksum += sampleSum(row);
        }
        bestScaling = std::min(bestScaling, elapsed);
    }

    const double scalingNs = double(bestScaling) / totalSamples;
    const double baselineNs = double(bestBaseline) / totalSamples;
    out << "samples: " << totalSamples << " (" << channelCount << " channels x "
        << scansPerChannel << "), best of " << repetitions << " runs\n";
    out << "scaleSamples, 4 coefficients: " << QString::number(scalingNs, 'f', 3)
        << " ns per sample\n";
    out << "convert and divide only:      " << QString::number(baselineNs, 'f', 3)
        << " ns per sample\n";
    out << "ratio: " << QString::number(scalingNs / baselineNs, 'f', 2) << " (target <= 1.5)\n";
    out << "checksum: " << QString::number(checksum, 'g', 17) << "\n";
    return 0;
}
