#include "document/SampleScaling.h"

#include <algorithm>

// Converted values must be reproducible to the last bit, so every product
// and every sum is its own IEEE double operation (the build never fuses
// them), the polynomial is evaluated in Horner's order, and the scale is one
// true division at the end. The common short polynomials are written out so
// that each row is a single flat pass the compiler can vectorise.
void SampleScaling::scaleSamples(const QVector<qint16> &raw, double scale,
                                 const QVector<double> &coefficients, QVector<double> &out)
{
    const int order = coefficients.size();
    if (order <= 1) {
        out.fill(order == 0 ? 0.0 : coefficients.at(0) / scale);
        return;
    }
    scaleSamples(raw.constData(), qMin(raw.size(), out.size()), scale, coefficients, out.data());
}

void SampleScaling::scaleSamples(const qint16 *samples, int count, double scale,
                                 const QVector<double> &coefficients, double *values)
{
    const int order = coefficients.size();
    if (order <= 1) {
        std::fill_n(values, count, order == 0 ? 0.0 : coefficients.at(0) / scale);
        return;
    }
    const double *c = coefficients.constData();

    switch (order) {
    case 2: {
        const double c0 = c[0];
        const double c1 = c[1];
        for (int k = 0; k < count; ++k) {
            const double x = samples[k];
            values[k] = (x * c1 + c0) / scale;
        }
        break;
    }
    case 3: {
        const double c0 = c[0];
        const double c1 = c[1];
        const double c2 = c[2];
        for (int k = 0; k < count; ++k) {
            const double x = samples[k];
            values[k] = ((x * c2 + c1) * x + c0) / scale;
        }
        break;
    }
    case 4: {
        const double c0 = c[0];
        const double c1 = c[1];
        const double c2 = c[2];
        const double c3 = c[3];
        for (int k = 0; k < count; ++k) {
            const double x = samples[k];
            values[k] = (((x * c3 + c2) * x + c1) * x + c0) / scale;
        }
        break;
    }
    default:
        for (int k = 0; k < count; ++k) {
            const double x = samples[k];
            double acc = c[order - 1];
            for (int j = order - 2; j >= 0; --j)
                acc = acc * x + c[j];
            values[k] = acc / scale;
        }
        break;
    }
}
