#ifndef SWEEPBLOCK_H
#define SWEEPBLOCK_H

#include <QtGlobal>

#include <algorithm>
#include <memory>

// One block of a sweep: raw samples of some channels for some scans, and
// their values as the document stores them, channel after channel.
struct SweepBlock
{
    // A raw sample is a 16-bit word; work is counted in its bytes.
    static constexpr qint64 rawSampleBytes = sizeof(qint16);

    int firstChannel = 0;
    int channels = 0;
    qint64 firstScan = 0;
    int scans = 0;
    bool readFailed = false;
    // Handed to the library to fill: zeroed when made and before each file,
    // so that a read that fills less than it should can never show another
    // file's samples.
    std::unique_ptr<qint16[]> raw;
    std::unique_ptr<quint64[]> values;
    size_t capacity = 0;
    // A block of digital lines: one value per scan, bit i being line i.
    std::unique_ptr<quint32[]> bits;
    size_t bitsCapacity = 0;

    void reserve(size_t samples)
    {
        if (capacity >= samples)
            return;
        capacity = 0;
        raw.reset(new qint16[samples]());
        values.reset(new quint64[samples]);
        capacity = samples;
    }

    void reserveBits(size_t scans)
    {
        if (bitsCapacity >= scans)
            return;
        bitsCapacity = 0;
        bits.reset(new quint32[scans]());
        bitsCapacity = scans;
    }

    void clear()
    {
        std::fill_n(raw.get(), capacity, qint16(0));
        std::fill_n(bits.get(), bitsCapacity, quint32(0));
    }
};

#endif
