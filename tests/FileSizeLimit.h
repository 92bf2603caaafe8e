#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include "platform/ProcessLimits.h"

// For as long as it lives, writes past the given size fail as on a full
// disk; no device needs to be touched for that.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
        : previous(ProcessLimits::fileSizeLimit()), set(ProcessLimits::setFileSizeLimit(bytes))
    {
    }
    ~FileSizeLimit() { ProcessLimits::setFileSizeLimit(previous); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return set; }

private:
    qint64 previous;
    bool set;
};

#endif
