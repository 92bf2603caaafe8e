/*
 * Holds the scaling of raw 16-bit samples to exact bits: the polynomial by Horner's rule, each
 * multiply and add rounded separately, then divided by the channel's scale. Hand-computed cases
 * cover the small and odd inputs, and ReferenceScaling gives the expected value for all 65536
 * samples. The same samples then go through ScaledValueTables under different memory budgets,
 * which must not change a single bit.
 */
#include "document/ScaledValueTables.h"
#include "document/SampleScaling.h"
#include "ReferenceScaling.h"

#include <QtEndian>

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The bit pattern of a double. Comparing patterns tells -0.0 from 0.0 and avoids the tolerance
// that QCOMPARE allows between doubles.
quint64 bits(double value)
{
    quint64 pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

// The same with every multiply and add fused, as a build that contracts them computes it.
double fusedPolynomial(double x, const QVector<double> &coefficients)
{
    // Works down from the highest power, so the list must not be empty. For {1, 2, 3, 4} at x = 2
    // the steps are 4, 11, 24, 49. std::fma rounds once per step where a separate multiply and add
    // round twice, and that is the whole difference looked for.
    double acc = coefficients.last();
    for (int j = coefficients.size() - 2; j >= 0; --j)
        acc = std::fma(acc, x, coefficients.at(j));
    return acc;
}

// The first raw sample whose scaled value differs when multiply and add are
// fused; -1 when there is none among all 16-bit values.
int firstFusedDifference(const QVector<double> &coefficients, double scale)
{
    // An int counter, since a qint16 could not pass 32767 to end the loop.
    for (int x = -32768; x <= 32767; ++x) {
        if (bits(fusedPolynomial(x, coefficients) / scale)
            != bits(ReferenceScaling::polynomial(x, coefficients) / scale))
            return x;
    }
    return -1;
}

// All 65536 raw values in rising order: index k holds k - 32768.
QVector<qint16> everySample()
{
    QVector<qint16> raw;
    raw.reserve(65536);
    for (int x = -32768; x <= 32767; ++x)
        raw.append(qint16(x));
    return raw;
}
}

class TestSampleScaling : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void fusedMultiplyAddIsNotUsed_data();
    void fusedMultiplyAddIsNotUsed();
    void everySampleMatchesHorner_data();
    void everySampleMatchesHorner();
};

void TestSampleScaling::knownValues_data()
{
    QTest::addColumn<QVector<qint16>>("raw");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QVector<double>>("coefficients");
    QTest::addColumn<QVector<double>>("expected");

    QTest::newRow("linear, scale 2")
        << QVector<qint16>{3, -32768} << 2.0 << QVector<double>{0.0, 1.0}
        << QVector<double>{1.5, -16384.0};
    // 1 + 2*2 + 3*4 + 4*8 = 49: coefficients begin with the constant term.
    QTest::newRow("cubic")
        << QVector<qint16>{2} << 1.0 << QVector<double>{1.0, 2.0, 3.0, 4.0}
        << QVector<double>{49.0};
    // For -3: 1 - 6 + 27 = 22, and 22 / 4 = 5.5.
    QTest::newRow("quadratic")
        << QVector<qint16>{-3, 0, 32767} << 4.0 << QVector<double>{1.0, 2.0, 3.0}
        << QVector<double>{5.5, 0.25, (3.0 * 32767 * 32767 + 2.0 * 32767 + 1.0) / 4.0};
    QTest::newRow("five coefficients")
        << QVector<qint16>{2} << 1.0 << QVector<double>{0.0, 0.0, 0.0, 0.0, 1.0}
        << QVector<double>{16.0};
    // For -2: 1 - 2 + 4 - 8 + 16 - 32 = -21, halved to -10.5.
    QTest::newRow("six coefficients")
        << QVector<qint16>{-2, 1} << 2.0 << QVector<double>{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}
        << QVector<double>{-10.5, 3.0};
    // A constant polynomial: the raw sample has no influence, and 5 / 2 comes out each time.
    QTest::newRow("one coefficient")
        << QVector<qint16>{1, -7, 300} << 2.0 << QVector<double>{5.0}
        << QVector<double>{2.5, 2.5, 2.5};
    QTest::newRow("one coefficient, scale 0")
        << QVector<qint16>{0, 4} << 0.0 << QVector<double>{-5.0}
        << QVector<double>{-infinity, -infinity};
    QTest::newRow("no coefficients")
        << QVector<qint16>{1, -7, 300} << 3.0 << QVector<double>{}
        << QVector<double>{0.0, 0.0, 0.0};
    // Without coefficients the result is zero by rule and is not divided; 0 / 0 would give NaN.
    QTest::newRow("no coefficients, scale 0")
        << QVector<qint16>{1, 0} << 0.0 << QVector<double>{}
        << QVector<double>{0.0, 0.0};
    // Here the division does take place: 1 / 0, -1 / 0 and 0 / 0 in floating point.
    QTest::newRow("linear, scale 0")
        << QVector<qint16>{1, -1, 0} << 0.0 << QVector<double>{0.0, 1.0}
        << QVector<double>{infinity, -infinity, notANumber};
    // -1 * 0 is -0.0, and adding -0.0 keeps the sign. Only the comparison of bits can see it.
    QTest::newRow("negative zero stays")
        << QVector<qint16>{0} << 1.0 << QVector<double>{-0.0, -1.0}
        << QVector<double>{-0.0};
    QTest::newRow("no samples")
        << QVector<qint16>{} << 1.0 << QVector<double>{1.0, 2.0}
        << QVector<double>{};
}

void TestSampleScaling::knownValues()
{
    QFETCH(QVector<qint16>, raw);
    QFETCH(double, scale);
    QFETCH(QVector<double>, coefficients);
    QFETCH(QVector<double>, expected);

    // Whatever the output held before must be replaced.
    QVector<double> out(raw.size(), 123.0);
    SampleScaling::scaleSamples(raw, scale, coefficients, out);

    QCOMPARE(out.size(), expected.size());
    // NaN has many bit patterns, so it is only tested for being one; everything else must match
    // exactly.
    for (int k = 0; k < out.size(); ++k) {
        if (std::isnan(expected.at(k)))
            QVERIFY2(std::isnan(out.at(k)), qPrintable(QString::number(k)));
        else
            QCOMPARE(bits(out.at(k)), bits(expected.at(k)));
    }
}

// Each row needs at least one raw sample for which fused and separate arithmetic differ. The test
// checks this itself, so a new row with unsuitable numbers fails rather than passing without
// proof.
void TestSampleScaling::fusedMultiplyAddIsNotUsed_data()
{
    QTest::addColumn<QVector<double>>("coefficients");
    QTest::addColumn<double>("scale");

    QTest::newRow("2 coefficients") << QVector<double>{0.3, 0.1} << 1.0;
    QTest::newRow("3 coefficients") << QVector<double>{0.3, 0.1, 1e-5} << 3.0;
    QTest::newRow("4 coefficients")
        << QVector<double>{-0.00504247, 0.000322399, -9.82121e-15, 6.78201e-18} << 1.0;
    QTest::newRow("5 coefficients") << QVector<double>{0.3, 0.1, 1e-5, 7e-11, 3e-16} << 0.7;
}

void TestSampleScaling::fusedMultiplyAddIsNotUsed()
{
    QFETCH(QVector<double>, coefficients);
    QFETCH(double, scale);

    // Look for a sample that can tell the two ways of computing apart, then require the result of
    // the separate one.
    const int x = firstFusedDifference(coefficients, scale);
    QVERIFY2(x != -1, "no raw sample tells a fused evaluation from an unfused one");

    // The output is given its size beforehand, one place per raw sample.
    QVector<double> out(1);
    SampleScaling::scaleSamples({qint16(x)}, scale, coefficients, out);
    QCOMPARE(bits(out.at(0)), bits(ReferenceScaling::polynomial(x, coefficients) / scale));
}

void TestSampleScaling::everySampleMatchesHorner_data()
{
    QTest::addColumn<QVector<double>>("coefficients");
    QTest::addColumn<double>("scale");

    // The rows are named after their number of coefficients.
    QTest::newRow("2") << QVector<double>{-0.00504247, 0.000322399} << 0.1;
    QTest::newRow("3") << QVector<double>{0.1, -0.3, 7e-9} << 3.0;
    QTest::newRow("4")
        << QVector<double>{-0.00504247, 0.000322399, -9.82121e-15, 6.78201e-18} << 0.7;
    QTest::newRow("5") << QVector<double>{0.3, 0.1, 1e-5, 7e-11, 3e-16} << 1.3;
    QTest::newRow("7") << QVector<double>{0.3, -0.1, 1e-5, 7e-11, -3e-16, 1e-21, 2e-27} << 9.0;
}

// Every 16-bit value, so that vectorised bodies and their remainders alike
// are held to the general rule.
void TestSampleScaling::everySampleMatchesHorner()
{
    QFETCH(QVector<double>, coefficients);
    QFETCH(double, scale);

    const QVector<qint16> raw = everySample();
    // Kept beyond the first loop: once checked against the reference, it serves as the expected
    // values of channels 0 and 1 below.
    QVector<double> out(raw.size());
    SampleScaling::scaleSamples(raw, scale, coefficients, out);

    for (int k = 0; k < raw.size(); ++k) {
        const double expected = ReferenceScaling::polynomial(raw.at(k), coefficients) / scale;
        // 17 significant digits are enough to tell any two doubles apart in the message.
        if (bits(out.at(k)) != bits(expected))
            QFAIL(qPrintable(QString("raw sample %1: %2 instead of %3")
                                 .arg(raw.at(k))
                                 .arg(out.at(k), 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
    }

    // The document's values, from tables or, past their budget, scaled
    // directly: the same bits either way. Channels 0 and 1 share a table.
    const QVector<double> other{1.0, 2.0};
    // One table holds a double for each 16-bit value: 65536 * 8 = 524288 bytes.
    const qint64 tableBytes = 65536 * 8;
    // Room for both tables, for exactly one, and for none.
    for (qint64 budget : {ScaledValueTables::defaultBudgetBytes, tableBytes, qint64(0)}) {
        ScaledValueTables tables;
        tables.build({scale, scale, 2.0}, {coefficients, coefficients, other}, budget);
        // Three channels need only two tables, since two of them scale alike. A budget of 524288
        // bytes gives min(2, 1) = 1 table, and a budget of 0 gives none.
        QCOMPARE(tables.tableCount(), int(qMin<qint64>(2, budget / tableBytes)));
        for (int channel = 0; channel < 3; ++channel) {
            QVector<quint64> values(raw.size());
            tables.convert(channel, raw.constData(), raw.size(), values.data());
            for (int k = 0; k < raw.size(); ++k) {
                const double expected = channel < 2 ? out.at(k) : ReferenceScaling::polynomial(raw.at(k), other) / 2.0;
                // The converted values are big-endian, so they are turned to the machine's byte
                // order before the bits are compared.
                if (qFromBigEndian(values.at(k)) != bits(expected))
                    QFAIL(qPrintable(QString("budget %1, channel %2, raw sample %3")
                                         .arg(budget).arg(channel).arg(raw.at(k))));
            }
        }
    }
}

// Pure arithmetic needs no application object or event loop.
QTEST_APPLESS_MAIN(TestSampleScaling)
#include "tst_sampleScaling.moc"
