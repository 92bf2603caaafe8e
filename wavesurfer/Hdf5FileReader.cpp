#include "wavesurfer/Hdf5FileReader.h"

Hdf5FileReader::Hdf5FileReader() = default;
void Hdf5FileReader::openFile(const QString &path) { fail("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: " + path); }
void Hdf5FileReader::closeFile() {}
void Hdf5FileReader::openGroup(const QString &) {}
void Hdf5FileReader::closeGroup() {}
void Hdf5FileReader::openDataSet(const QString &, const QString &) {}
void Hdf5FileReader::closeDataSet() {}
bool Hdf5FileReader::exists(const QString &) { return false; }
double Hdf5FileReader::readDouble(const QString &) { return 0; }
QVector<double> Hdf5FileReader::readDoubleVector(const QString &) { return {}; }
QVector<QVector<double>> Hdf5FileReader::readDoubleMatrix(const QString &) { return {}; }
QString Hdf5FileReader::readString(const QString &) { return {}; }
QStringList Hdf5FileReader::readStringList(const QString &) { return {}; }
QVector<QVector<qint16>> Hdf5FileReader::readInt16Matrix() { return {}; }
int Hdf5FileReader::objectCount() { return 0; }
QString Hdf5FileReader::objectName(int) { return {}; }
bool Hdf5FileReader::hasError() const { return !errorText.isEmpty(); }
QString Hdf5FileReader::lastError() const { return errorText; }
int Hdf5FileReader::failureCount() const { return failures; }
void Hdf5FileReader::fail(const QString &text) { errorText = text; ++failures; }
