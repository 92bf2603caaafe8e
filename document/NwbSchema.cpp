/*
 * Loads the embedded schema sources, each with its namespace and version, for NwbWriter to copy
 * into a file. The result is whole or empty.
 */
#include "document/NwbSchema.h"

#include <QFile>

// A static library's resources are registered by hand, outside any namespace.
static void initialiseResources()
{
    Q_INIT_RESOURCE(nwbschema);
}

namespace {

struct Space
{
    const char *name;
    const char *version;
    QStringList sources;
};

} // namespace

namespace NwbSchema {

QVector<Source> sources()
{
    initialiseResources();
    // Sources of one namespace must stay together: the writer opens a new group whenever the
    // namespace changes.
    const QVector<Space> spaces = {
        {"core", nwbVersion,
         {"namespace", "nwb.base", "nwb.behavior", "nwb.device", "nwb.ecephys", "nwb.epoch", "nwb.file",
          "nwb.icephys", "nwb.image", "nwb.misc", "nwb.ogen", "nwb.ophys", "nwb.retinotopy"}},
        {"hdmf-common", "1.8.0", {"base", "namespace", "sparse", "table"}},
    };
    QVector<Source> result;
    for (const Space &space : spaces) {
        for (const QString &name : space.sources) {
            QFile file(QStringLiteral(":/nwb-schema/%1.%2.json").arg(QLatin1String(space.name), name));
            // One missing source empties the whole result, which the writer reports as a failure,
            // so no file caches part of a schema.
            if (!file.open(QIODevice::ReadOnly))
                return {};
            result.append({QLatin1String(space.name), QLatin1String(space.version), name, file.readAll()});
        }
    }
    return result;
}

} // namespace NwbSchema
