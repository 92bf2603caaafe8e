/*
 * Keeps lines in a vector until their text outgrows the limit, then moves them to a temporary
 * file, where append() writes from then on. Readers get the lines in order of arrival from
 * whichever store is in use.
 */
#include "cli/HeldLog.h"

#include "conversion/LogText.h"

#include <QDataStream>

HeldLog::HeldLog(qint64 mostBytesInMemory) : mostBytesInMemory(mostBytesInMemory) {}

void HeldLog::append(const LogEntry &entry)
{
    LogEntry kept = entry;
    kept.text = LogText::cut(entry.text);
    ++count;
    if (spill) {
        write(kept);
        return;
    }
    held.append(kept);
    // A QChar takes two bytes, so 1000 characters count as 2000.
    heldBytes += qint64(kept.text.size()) * qint64(sizeof(QChar));
    if (heldBytes > mostBytesInMemory)
        spillHeld();
}

// Where no temporary file can be made, the lines stay in memory: a report
// that costs memory beats one that loses lines.
void HeldLog::spillHeld()
{
    auto file = std::make_shared<QTemporaryFile>();
    if (!file->open())
        return;
    // Set only after the file has opened, because append() and forEach() choose the store by it.
    spill = file;
    for (const LogEntry &entry : qAsConst(held))
        write(entry);
    held.clear();
    held.squeeze();
    heldBytes = 0;
}

void HeldLog::write(const LogEntry &entry)
{
    QDataStream out(spill.get());
    // forEach() must read these fields in the same order and widths.
    out << qint32(entry.severity) << qint32(entry.kind) << entry.text;
}

void HeldLog::forEach(const std::function<void(const LogEntry &)> &visit) const
{
    if (!spill) {
        for (const LogEntry &entry : held)
            visit(entry);
        return;
    }
    spill->flush();
    spill->seek(0);
    QDataStream in(spill.get());
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 severity = 0;
        qint32 kind = 0;
        LogEntry entry;
        in >> severity >> kind >> entry.text;
        entry.severity = LogEntry::Severity(severity);
        entry.kind = LogEntry::Kind(kind);
        visit(entry);
    }
    // Back to the end, or the next append() would overwrite earlier lines.
    spill->seek(spill->size());
}

QVector<LogEntry> HeldLog::entries() const
{
    QVector<LogEntry> all;
    forEach([&all](const LogEntry &entry) { all.append(entry); });
    return all;
}
