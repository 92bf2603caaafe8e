/*
 * Builds a small reference document as big-endian bytes typed in as hex. One trace record is kept
 * apart, so that it can be had alone or, behind a four-byte prefix, as the body of the trace
 * section. The whole document is the sections joined in list order.
 */
#include "GoldenDocument.h"

namespace GoldenDocument {

namespace {
// Line by line in the order of the fields' names.
const char traceRecordHex[] =
    // kind, xColumn, column index, noColumn twice, channel index, axis
    "00000002 00000000 00000001 FFFFFFFF FFFFFFFF 00000000 00000000"
    // originValues
    "0000000000000000 0000000000000000 0000000000000000"
    // xScale, yScale
    "00000001 00000001"
    // marginValues
    "0000000000000000 0000000000000000 0000000000000000 0000000000000000"
    // colour, lineStyle, lineWidth
    "00281890 00000001 3FD0000000000000"
    // visible, markerStyle, markerSize, connected
    "00000001 00000000 00000000 00000001"
    // spareFields
    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
    // end
    "00000004";
}

QByteArray traceRecord()
{
    // fromHex skips the spaces, which just group the digits for reading; the record comes to 164
    // bytes.
    return QByteArray::fromHex(traceRecordHex);
}

QVector<Section> sections()
{
    // The sizes are typed in, not taken from the hex, so a changed section needs both edited. They
    // add up to 12 + 44 + 50 + 38 + 168 + 34 = 346, and the trace section's 168 is 4 plus the
    // record's 164.
    return {
        { "header", 12, QByteArray::fromHex("73746C76 00000006 00000002") },
        { "time column", 44,
          QByteArray::fromHex("00000003 00000009"
                              "00000010 0054 0069 006D 0065 0020 0028 0073 0029"
                              "3F1A36E2EB1C432D 3F1A36E2EB1C432D") },
        { "data column", 50,
          QByteArray::fromHex("00000003 00000007"
                              "0000000E 0056 006D 0020 0028 006D 0056 0029"
                              "3FF0000000000000 C004000000000000 3FB999999999999A") },
        { "notes", 38,
          QByteArray::fromHex("FFFFFFFF"
                              "0000001E 0057 0061 0076 0065 0053 0075 0072 0066 0065 0072 0020 0066 0069 006C 0065") },
        { "trace section", 168, QByteArray::fromHex("00000001") + traceRecord() },
        { "channel section", 34,
          QByteArray::fromHex("00000001"
                              "00000001 00000004 0056 006D 0000 00000002 0056 0001 00000000 00000000") },
    };
}

QByteArray bytes()
{
    QByteArray all;
    for (const Section &section : sections())
        all += section.bytes;
    return all;
}

} // namespace GoldenDocument
