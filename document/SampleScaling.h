#ifndef SAMPLESCALING_H
#define SAMPLESCALING_H

#include <QVector>

// One channel's raw samples to physical values: the scaling polynomial in the
// raw sample, then one division by the channel's scale. Bit-exact: separate
// IEEE multiply and add, one true division.
namespace SampleScaling {

void scaleSamples(const QVector<qint16> &raw, double scale, const QVector<double> &coefficients,
                  QVector<double> &out);
// The same over count samples at raw into out.
void scaleSamples(const qint16 *raw, int count, double scale, const QVector<double> &coefficients,
                  double *out);

}

#endif
