#ifndef REFERENCESCALING_H
#define REFERENCESCALING_H

#include <QVector>

// The physical value of a raw sample, worked out apart from the code under
// test: Horner's rule with every product rounded to double on its own,
// whatever the compiler would otherwise do, then one division by the scale.
namespace ReferenceScaling {

// No coefficients give 0.
double polynomial(double x, const QVector<double> &coefficients);
double value(qint16 raw, const QVector<double> &coefficients, double scale);

} // namespace ReferenceScaling

#endif
