/*
 * Defines scaleSamples with an empty body: the output vector stays as passed.
 */
#include "wavesurfer/Hdf5FileReader.h"

void Hdf5FileReader::scaleSamples(const QVector<qint16> &, double, const QVector<double> &, QVector<double> &) {}
