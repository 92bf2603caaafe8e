#ifndef FAILUREWATCH_H
#define FAILUREWATCH_H

#include "wavesurfer/Hdf5FileReader.h"

// Tells whether the reader failed since the watch was made: a failure text
// left by an earlier read is neither blamed on the reads that follow nor
// logged again.
class FailureWatch
{
public:
    explicit FailureWatch(const Hdf5FileReader &reader)
        : reader(reader), failuresBefore(reader.failureCount())
    {
    }

    bool failed() const { return reader.failureCount() != failuresBefore; }

private:
    const Hdf5FileReader &reader;
    const int failuresBefore;
};

#endif
