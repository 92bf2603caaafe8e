#ifndef STELVARSIZECHECK_H
#define STELVARSIZECHECK_H

#include <QtGlobal>

#include <functional>

// Whether a Stelvar document is the size its own fixed fields give: the
// header's column count, each column's point count and title length, and the
// counts and text lengths of the notes, traces and channel records. Values
// and texts are stepped over, never read, so the check reads 4 bytes a field:
// 44 bytes, then 12 per data column and 16 per channel record (1.5 KB for 10
// sweeps of 8 channels), whatever the size of the samples.
// It needs nothing but the document's bytes, read through read().
class StelvarSizeCheck
{
public:
    // Reads length bytes at offset into into; false when they are not all there.
    using Reader = std::function<bool(qint64 offset, char *into, int length)>;

    enum class Verdict { Whole, TrailingBytes, Truncated, Malformed };

    struct Result
    {
        Verdict verdict = Verdict::Malformed;
        // The size the fields give; -1 where they give none (Malformed, or
        // Truncated before the last field).
        qint64 expectedBytes = -1;
        qint64 bytesRead = 0;
    };

    static Result check(qint64 fileBytes, const Reader &read);
};

#endif
