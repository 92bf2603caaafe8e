#ifndef SCALEDVALUETABLES_H
#define SCALEDVALUETABLES_H

#include <QVector>

#include <memory>
#include <vector>

// Turns raw 16-bit samples into a document's values: scaled doubles in
// big-endian byte order. A 16-bit sample has only 65,536 values, so each
// channel's are worked out once per file, with the very expression used for
// direct scaling, and a sample then costs one lookup. Channels with the same
// scale and coefficients share a table; past a memory budget the remaining
// channels are scaled directly.
class ScaledValueTables
{
public:
    static const qint64 defaultBudgetBytes = 32 * 1024 * 1024;

    void build(const QVector<double> &scales, const QVector<QVector<double>> &coefficients,
               qint64 budgetBytes = defaultBudgetBytes);
    // count samples of one channel into out, one big-endian double each.
    void convert(int channel, const qint16 *raw, int count, quint64 *out) const;
    int tableCount() const;
    // Line line of count digital values into out: 0.0 or 1.0, big-endian.
    static void convertLine(const quint32 *bits, int count, int line, quint64 *out);

private:
    struct Channel
    {
        double scale = 1;
        QVector<double> coefficients;
        int table = -1;
    };
    static void scale(const Channel &channel, const qint16 *raw, int count, quint64 *out);

    std::vector<Channel> channels;
    // Written whole when made: never zeroed first.
    std::vector<std::unique_ptr<quint64[]>> tables;
};

#endif
