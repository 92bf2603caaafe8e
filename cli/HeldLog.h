#ifndef HELDLOG_H
#define HELDLOG_H

#include "conversion/LogEntry.h"

#include <QTemporaryFile>
#include <QVector>

#include <functional>
#include <memory>

// The log lines of one running file, kept until the file ends and its lines
// are printed whole. Each line is cut at LogText::mostLineCharacters; past
// mostBytesInMemory of text the lines go to an unnamed temporary file, so
// that a worker that talks without end costs disk, not memory.
class HeldLog
{
public:
    static const qint64 defaultBytesInMemory = qint64(1) << 20;

    explicit HeldLog(qint64 mostBytesInMemory = defaultBytesInMemory);

    void append(const LogEntry &entry);
    // Every line in order, from memory or from the file.
    void forEach(const std::function<void(const LogEntry &)> &visit) const;
    // All of them at once: for a file's few lines only.
    QVector<LogEntry> entries() const;
    bool isEmpty() const { return count == 0; }
    qint64 bytesInMemory() const { return heldBytes; }
    bool spilled() const { return bool(spill); }

private:
    void spillHeld();
    void write(const LogEntry &entry);

    qint64 mostBytesInMemory;
    QVector<LogEntry> held;
    qint64 heldBytes = 0;
    qint64 count = 0;
    // Shared by copies: one file's lines, read only once it ended.
    std::shared_ptr<QTemporaryFile> spill;
};

#endif
