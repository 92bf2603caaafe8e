/*
 * Checks AxisTicks and CursorReadout against expected values, without a window or fonts. The tick
 * tests pass a range, a strip length and a function giving a label's extent, then compare the
 * labels or their pixel spacing. The read-out test makes samples with spikeSamples(), spreads them
 * over columns with envelopeOf(), measures between two cursors and compares the result with a
 * plain loop over the same samples. That loop does not see the columns, so an error in turning
 * columns back into scans shows as a difference.
 */
#include "plot/AxisTicks.h"
#include "plot/CursorReadout.h"

#include <QtTest>

#include <cmath>

// The axes' ticks and the cursors' read-outs: what a user reads off the
// preview to measure with.
class TestTracePlot : public QObject
{
    Q_OBJECT

private slots:
    void ticks_data();
    void ticks();
    void ticksNeverCrowd();
    void readoutsMatchTheSamples_data();
    void readoutsMatchTheSamples();
};

namespace {

// Every label 8 pixels per character.
int textWidth(const QString &text)
{
    return 8 * text.size();
}

// Samples of one channel, placed in columns as the preview reader places
// them: scan s in column s * width / scans, a column without its own scan
// showing the one before.
PreviewEnvelope envelopeOf(const QVector<double> &samples, int width, qint64 firstScan)
{
    PreviewEnvelope envelope;
    envelope.ok = true;
    envelope.sampleRate = 1000;
    envelope.sweepCount = 1;
    envelope.sweeps = {{"sweep_0007", firstScan + samples.size(), true}};
    envelope.channels = {{"Im", "pA", false, true}};
    envelope.firstScan = firstScan;
    envelope.scans = samples.size();
    envelope.axisScans = firstScan + samples.size();
    envelope.width = width;
    PreviewEnvelope::Column column;
    // Least +inf with greatest -inf marks a column no sample has reached. The first sample
    // replaces both, so least > greatest stays true just for untouched columns.
    column.minima.fill(qInf(), width);
    column.maxima.fill(-qInf(), width);
    for (int s = 0; s < samples.size(); ++s) {
        // With 200 samples over 700 columns, scan 1 lands in column 3 and scan 2 in column 7, so
        // columns 1, 2 and 4 to 6 are still empty after this loop. The qint64 keeps the product
        // from overflowing an int.
        const int c = int(qint64(s) * width / samples.size());
        column.minima[c] = qMin(column.minima.at(c), samples.at(s));
        column.maxima[c] = qMax(column.maxima.at(c), samples.at(s));
    }
    // Runs left to right, so that a run of empty columns is filled from the one just filled.
    // Column 0 needs no filling, as scan 0 of a non-empty list maps there.
    for (int c = 1; c < width; ++c) {
        if (column.minima.at(c) > column.maxima.at(c)) {
            column.minima[c] = column.minima.at(c - 1);
            column.maxima[c] = column.maxima.at(c - 1);
        }
    }
    envelope.traces = {{column}};
    return envelope;
}

// A resting level, a spike of one sample and noise of a fixed pattern.
QVector<double> spikeSamples(int count, int spikeAt)
{
    QVector<double> samples(count);
    // The pattern repeats every five samples: -65, -64.5, -64, -64.75, -64.25. Quarters are exact
    // in binary, so their sums carry no rounding.
    for (int s = 0; s < count; ++s)
        samples[s] = -65.0 + 0.25 * ((s * 7) % 5);
    samples[spikeAt] = 30.5;
    return samples;
}

} // namespace

// The steps expected are the finest of the 1, 2, 5 series whose labels fit. On vertical axes a
// tick needs 15 + 2 = 17 pixels: in the strip of 950 pixels over 11.5 V, steps of 0.2 V would be
// 16.5 pixels apart, so 0.5 V is expected.
void TestTracePlot::ticks_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("shownUnit");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("volts, a strip 100 px") << "V" << -0.2 << 4.64 << 100 << "V" << QStringList{"0", "1", "2", "3", "4"};
    QTest::newRow("tiny mV become µV") << "mV" << -0.01 << 0.01 << 100 << QString("\u00b5V")
                                       << QStringList{"-10", "-5", "0", "5", "10"};
    QTest::newRow("pA stay pA") << "pA" << -150.0 << 420.0 << 60 << "pA" << QStringList{"0", "200", "400"};
    QTest::newRow("amperes become nA") << "A" << 2e-9 << 7.5e-9 << 100 << "nA" << QStringList{"2", "3", "4", "5", "6", "7"};
    QTest::newRow("counts take no prefix") << "counts" << 0.0 << 25399.0 << 100 << "counts"
                                           << QStringList{"0", "5000", "10000", "15000", "20000", "25000"};
    QTest::newRow("a tall strip gets many") << "V" << -5.0 << 6.5 << 950 << "V"
                                            << QStringList{"-5.0", "-4.5", "-4.0", "-3.5", "-3.0", "-2.5", "-2.0", "-1.5",
                                                           "-1.0", "-0.5", "0.0", "0.5", "1.0", "1.5", "2.0", "2.5",
                                                           "3.0", "3.5", "4.0", "4.5", "5.0", "5.5", "6.0", "6.5"};
    QTest::newRow("no unit") << "" << 0.5 << 0.75 << 80 << "" << QStringList{"0.5", "0.6", "0.7"};
    // The widest label decides: "100" needs 24 + 12 = 36 pixels, while steps of 5 ms would be 30
    // apart, so 10 ms is expected.
    QTest::newRow("seconds, a short sweep") << "s" << 0.0 << 0.1 << 600 << "ms"
                                            << QStringList{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"};
    QTest::newRow("seconds at sample zoom") << "s" << 1234.5670 << 1234.5672 << 300 << "s"
                                            << QStringList{"1234.5670", "1234.5671", "1234.5672"};
    QTest::newRow("huge span") << "V" << -3e9 << 3e9 << 100 << "GV" << QStringList{"-2", "0", "2"};
}

void TestTracePlot::ticks()
{
    QFETCH(QString, unit);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, length);
    QFETCH(QString, shownUnit);
    QFETCH(QStringList, labels);
    // Seconds get no prefix above the plain unit, so 1234.567 s is not shown in ks, while 3e9 V
    // may become GV.
    const int largest = unit == "s" ? 0 : 12;
    const AxisTicks::Unit prefixed = AxisTicks::unitFor(unit, qMax(std::fabs(low), std::fabs(high)), largest);
    QCOMPARE(prefixed.text, shownUnit);
    const bool vertical = unit != "s";
    const auto ticks = AxisTicks::make(low, high, prefixed.factor, length,
                                       vertical ? std::function<int(const QString &)>([](const QString &) { return 15; })
                                                : std::function<int(const QString &)>(textWidth),
                                       vertical ? 2 : 12);
    QStringList shown;
    for (const AxisTicks::Tick &tick : ticks) {
        shown.append(tick.label);
        QVERIFY(tick.value >= low - 1e-12 * std::fabs(low) && tick.value <= high + 1e-12 * std::fabs(high));
    }
    QCOMPARE(shown, labels);
}

// However wide the labels, neighbours never touch, and a range that is no
// range gets no ticks at all.
void TestTracePlot::ticksNeverCrowd()
{
    for (int length : {40, 300, 1920}) {
        // One pixel is 1e-6 at each length, so fine steps need many digits. At 40 pixels even
        // "1234" takes 32 + 12 = 44, so no more than a single tick can be demanded.
        const auto ticks = AxisTicks::make(1234.0, 1234.0 + length / 1e6, 1, length, textWidth, 12);
        QVERIFY(ticks.size() >= 1);
        for (int i = 1; i < ticks.size(); ++i) {
            const double pitch = (ticks.at(i).value - ticks.at(i - 1).value) / (length / 1e6) * length;
            QVERIFY2(pitch >= textWidth(ticks.at(i).label) + 12, qPrintable(ticks.at(i).label));
        }
    }
    QVERIFY(AxisTicks::make(1, 1, 1, 100, textWidth, 12).isEmpty());
    QVERIFY(AxisTicks::make(0, qInf(), 1, 100, textWidth, 12).isEmpty());
    QVERIFY(AxisTicks::make(0, 1, 1, 100, textWidth, 12).size() > 1);
}

void TestTracePlot::readoutsMatchTheSamples_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("exact");
    // A column a scan, and several columns a scan: each scan counted once.
    QTest::newRow("sample zoom") << 200 << true;
    // Scans with an even index fill 3 of the 700 columns and those with an odd index 4, so a mean
    // taken over columns would weigh them unequally.
    QTest::newRow("columns wider than scans") << 700 << true;
}

// Cursors on either side of a one-sample spike: the values at each, the
// difference, and the least, greatest and mean between them, as computed
// from the samples directly.
void TestTracePlot::readoutsMatchTheSamples()
{
    QFETCH(int, width);
    QFETCH(bool, exact);
    const qint64 firstScan = 5000;
    const QVector<double> samples = spikeSamples(200, 120);
    const PreviewEnvelope envelope = envelopeOf(samples, width, firstScan);
    const int from = 100;
    const int to = 150;
    // The cursors stand 0.4 of a scan past scans 5100 and 5150. The values are those of these
    // scans, while firstTime keeps the fraction: 5100.4 / 1000 = 5.1004 s.
    const CursorReadout readout = CursorReadout::measure(envelope, firstScan + from + 0.4, firstScan + to + 0.4);
    QCOMPARE(readout.exact, exact);
    QCOMPARE(readout.firstTime, (firstScan + from + 0.4) / 1000);
    QCOMPARE(readout.channels.size(), 1);
    const CursorReadout::Channel &channel = readout.channels.first();
    QVERIFY(channel.valid);
    double least = qInf();
    double greatest = -qInf();
    double sum = 0;
    // Both ends count, which makes 51 samples. Samples 100 and 150 are both -65, so the spike at
    // 120 shows in the greatest value and in the mean, about -62.64, but at neither cursor.
    for (int s = from; s <= to; ++s) {
        least = qMin(least, samples.at(s));
        greatest = qMax(greatest, samples.at(s));
        sum += samples.at(s);
    }
    QCOMPARE(channel.first, samples.at(from));
    QCOMPARE(channel.second, samples.at(to));
    QCOMPARE(channel.least, least);
    QCOMPARE(channel.greatest, 30.5);
    QCOMPARE(channel.greatest, greatest);
    QCOMPARE(channel.mean, sum / (to - from + 1));
    QVERIFY(readout.table().startsWith("channel\tunit\tat cursor 1"));
    QVERIFY(readout.text().contains("Im (pA)"));
}

QTEST_GUILESS_MAIN(TestTracePlot)
#include "tst_tracePlot.moc"
