/*
 * Turns a log entry into JSON and back, writing severity and kind as names instead of numbers so
 * that both ends share one table. A fact sends its kind and detail, while other entries send their
 * words and severity.
 */
#include "conversion/LogEntry.h"

namespace {

// Indexed by the enum's value, so the order must follow the enum's; the first name's value is also
// what an unknown name reads as.
const char *const severityNames[] = {"info", "note", "warning", "error"};
const char *const kindNames[] = {"plain", "digitalLinesLeftOut", "outputUnwritable", "reading", "written",
                                 "writtenReplacing", "succeeded", "succeededNwb", "writePermissionHint", "outputIsInput",
                                 "documentIncomplete", "notWaveSurferPath", "notWaveSurfer", "damagedHdf5",
                                 "documentMissing", "notConfined", "noProcess", "tooSlow", "brokeProtocol",
                                 "documentRefused", "nwbUnavailable"};
// Checks the number of names only: two swapped names would still compile and label entries
// wrongly.
static_assert(sizeof kindNames / sizeof *kindNames == LogLine::kindCount, "a name for every kind");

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

// A fact crosses without its words, which the receiver gives it.
QJsonObject LogEntry::toJson() const
{
    if (isFact(kind)) {
        QJsonObject object{{"kind", QString::fromLatin1(kindNames[int(kind)])}};
        if (!detail.isEmpty())
            object.insert("detail", detail);
        return object;
    }
    QJsonObject object{{"line", text}, {"severity", QString::fromLatin1(severityNames[int(severity)])}};
    // A plain kind is left out, and the missing key reads back as the first kind.
    if (kind != Kind::Plain)
        object.insert("kind", QString::fromLatin1(kindNames[int(kind)]));
    return object;
}

LogEntry LogEntry::fromJson(const QJsonObject &object)
{
    LogEntry entry;
    // For a fact the text stays empty and the severity reads as info, since neither was sent.
    entry.text = object.value("line").toString();
    entry.severity = named<Severity>(object.value("severity").toString(), severityNames);
    entry.kind = named<Kind>(object.value("kind").toString(), kindNames);
    entry.detail = object.value("detail").toString();
    return entry;
}
