#ifndef STELVARFORMAT_H
#define STELVARFORMAT_H

#include <QtGlobal>

// The fixed values of a Stelvar document, by name. The reading program
// expects exactly these; the names are ours. Every value is big-endian.
namespace StelvarFormat {

// Header: magic, version, column count.
const qint32 magic = 0x73746C76;  // the characters "stlv"
const qint32 version = 6;
const qint64 columnCountOffset = 8;
const qint64 timePointCountOffset = 12;

// Column records: point count, layout, title, then the layout's fields.
const qint32 timeColumnLayout = 9;  // first value and increment, no values
const qint32 dataColumnLayout = 7;  // point count values

// Trace record: one per data column, in the order of the columns. Only the
// column index and the channel index vary.
namespace Trace {
const int size = 164;
const qint32 kind = 2;
const qint32 xColumn = 0;           // the time column
// int32 column index: the data column's place, counting the time column as 0
const int columnIndexOffset = 8;
const qint32 noColumn = -1;         // written twice: no further columns
// int32 channel index within the sweep
const int channelIndexOffset = 20;
const qint32 axis = 0;
const int originValues = 3;         // doubles, 0.0
const qint32 xScale = 1;
const qint32 yScale = 1;
const int marginValues = 4;         // doubles, 0.0
const qint32 colour = 0x281890;     // 2627728
const qint32 lineStyle = 1;
const double lineWidth = 0.25;
const qint32 visible = 1;
const qint32 markerStyle = 0;
const qint32 markerSize = 0;
const qint32 connected = 1;
const int spareFields = 9;          // int32, 0
const qint32 end = 4;
}

// Channel record: kind, name, name code (int16), unit, unit code (int16),
// comment (empty, not null), channel index.
namespace Channel {
const qint32 kind = 1;
const qint16 nameCode = 0;
const qint16 unitCode = 1;
}

// A channel record's unit drops one leading prefix letter of these, when
// more follows (mV is recorded as V); column titles keep the unit whole.
const char unitPrefixes[] = "EPTGMkmunpf";

} // namespace StelvarFormat

#endif
