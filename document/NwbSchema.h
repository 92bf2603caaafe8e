#ifndef NWBSCHEMA_H
#define NWBSCHEMA_H

#include <QByteArray>
#include <QString>
#include <QVector>

// The namespaces an NWB file caches under /specifications, so that any
// reader can check it without the schema at hand: NWB core 2.7.0 and the
// common data types it builds on, hdmf-common 1.8.0, each source in JSON as
// the field's tools write it. Embedded in the program.
namespace NwbSchema {

const char *const nwbVersion = "2.7.0";

struct Source
{
    QString space;
    QString version;
    QString name;
    QByteArray json;
};

// In the order they are written; empty when a resource is missing.
QVector<Source> sources();

} // namespace NwbSchema

#endif
