#include "conversion/LogEntry.h"

namespace {

const char *const severityNames[] = {"info", "note", "warning", "error"};
const char *const kindNames[] = {"plain", "digitalLinesLeftOut", "outputUnwritable"};

template <typename Enum, size_t count>
Enum named(const QString &name, const char *const (&names)[count])
{
    for (size_t i = 0; i < count; ++i) {
        if (name == QLatin1String(names[i]))
            return Enum(i);
    }
    return Enum(0);
}

} // namespace

QJsonObject LogEntry::toJson() const
{
    QJsonObject object{{"line", text}, {"severity", QString::fromLatin1(severityNames[int(severity)])}};
    if (kind != Kind::Plain)
        object.insert("kind", QString::fromLatin1(kindNames[int(kind)]));
    return object;
}

LogEntry LogEntry::fromJson(const QJsonObject &object)
{
    LogEntry entry;
    entry.text = object.value("line").toString();
    entry.severity = named<Severity>(object.value("severity").toString(), severityNames);
    entry.kind = named<Kind>(object.value("kind").toString(), kindNames);
    return entry;
}
