#include "document/StelvarDocument.h"

StelvarDocument::StelvarDocument() = default;
StelvarDocument::~StelvarDocument() = default;
bool StelvarDocument::open(const QString &) { return false; }
bool StelvarDocument::close() { return true; }
void StelvarDocument::setChannels(const QStringList &, const QStringList &) {}
void StelvarDocument::writeHeader(int) {}
void StelvarDocument::writeTimeColumn(int, const QString &, double, double) {}
void StelvarDocument::writeDataColumn(int, const QString &, const double *) {}
void StelvarDocument::writeNotes(const QString &, const QString &) {}
void StelvarDocument::writeTraceRecords(int, int) {}
void StelvarDocument::writeChannelRecords(int) {}
void StelvarDocument::updateColumnCount(int) {}
void StelvarDocument::updateTimePointCount(int) {}
