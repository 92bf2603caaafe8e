#include "ReferenceScaling.h"

namespace ReferenceScaling {

double polynomial(double x, const QVector<double> &coefficients)
{
    if (coefficients.isEmpty())
        return 0.0;
    double acc = coefficients.last();
    for (int j = coefficients.size() - 2; j >= 0; --j) {
        // Stored, so that no fused multiply-add can join it to the addition.
        volatile double product = acc * x;
        acc = product + coefficients.at(j);
    }
    return acc;
}

double value(qint16 raw, const QVector<double> &coefficients, double scale)
{
    return polynomial(raw, coefficients) / scale;
}

} // namespace ReferenceScaling
