#ifndef GOLDENDOCUMENT_H
#define GOLDENDOCUMENT_H

#include <QByteArray>
#include <QVector>

// The smallest whole document, written out by hand section by section: one
// channel Vm in mV whose sweep holds 1.0, -2.5 and 0.1, at 10 kHz. 346 bytes.
namespace GoldenDocument {

struct Section
{
    const char *name;
    int size;
    QByteArray bytes;
};

QVector<Section> sections();
// Every section, in order.
QByteArray bytes();
// One trace record with the column index 1 and the channel index 0.
QByteArray traceRecord();

} // namespace GoldenDocument

#endif
