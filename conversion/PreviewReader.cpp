/*
 * Reduces a range of sweeps to the least and greatest scaled value for each pixel column. The read
 * method plans first, from the sweeps' shapes, and then reads samples block by block, merging each
 * block into the columns of the envelope it builds. Positions are scans on a common axis: overlaid
 * sweeps all start at 0, sweeps in sequence follow one another. The envelope, the placements and
 * the sample buffers are members shared by the steps, so one reader serves one request at a time.
 * A sweep that fails leaves a gap and does not end the preview.
 */
#include "conversion/PreviewReader.h"

#include "document/SampleScaling.h"
#include "wavesurfer/RecordingClock.h"
#include "wavesurfer/WaveSurferRecording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

const double noValue = std::numeric_limits<double>::quiet_NaN();
// A column starts with a minimum of infinity and a maximum of -infinity, so the first sample
// replaces both; a minimum above its maximum marks a column no sample has reached.
const double infinity = std::numeric_limits<double>::infinity();
const qint64 monotonicCheckScans = 65536;

// Whether every raw value scales to a value no smaller (or no greater) than
// the one before: then the raw extremes of a column give its scaled ones.
bool scalingIsMonotonic(double scale, const QVector<double> &coefficients)
{
    // All 65,536 values a qint16 can take, from -32768 up, so the answer holds for whatever
    // samples the channel has.
    QVector<qint16> raw(65536);
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = qint16(i - 32768);
    QVector<double> values(raw.size());
    SampleScaling::scaleSamples(raw, scale, coefficients, values);
    bool rising = true;
    bool falling = true;
    for (int i = 1; i < values.size(); ++i) {
        // NaN has no place in an order, so such a channel is scaled sample by sample.
        if (std::isnan(values.at(i)) || std::isnan(values.at(i - 1)))
            return false;
        rising = rising && values.at(i) >= values.at(i - 1);
        falling = falling && values.at(i) <= values.at(i - 1);
    }
    // A constant scaling is both rising and falling, and passes.
    return rising || falling;
}

double scaledSample(qint16 raw, double scale, const QVector<double> &coefficients)
{
    double value = 0;
    SampleScaling::scaleSamples(&raw, 1, scale, coefficients, &value);
    return value;
}

// The first axis position, counted from the range's start, of column + 1.
qint64 columnEnd(qint64 column, qint64 scans, int width)
{
    // This rounds (column + 1) * scans / width up, to match the rounding down in position * width
    // / scans. With 10 scans in 4 columns, column 0 ends at 3: position 2 gives 2 * 4 / 10 = 0 and
    // position 3 gives 1. Changing one formula without the other would put samples in the wrong
    // column.
    return ((column + 1) * scans + width - 1) / width;
}

} // namespace

PreviewReader::PreviewReader(WaveSurferRecording &recording, Hdf5FileReader &reader)
    : recording(recording), reader(reader)
{
}

void PreviewReader::setProgressSink(const ProgressSink &sink)
{
    progressSink = sink;
}

void PreviewReader::setLogSink(const LogLineSink &sink)
{
    logSink = sink;
}

void PreviewReader::logError(const QString &text) const
{
    if (logSink)
        logSink({LogLine::Severity::Error, text});
}

// The flag is not owned and has to outlive the reading; null means the reading cannot be
// cancelled.
void PreviewReader::setCancelFlag(const std::atomic_bool *flag)
{
    cancelFlag = flag;
}

bool PreviewReader::cancelled() const
{
    // Relaxed order is enough, as no other data is read on the strength of the flag.
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

// The steps build on each other: the times need the planned sweeps, the range needs the axis, the
// width needs the counts of sweeps and channels, and the scaling check needs the range. An
// envelope with ok false comes back when the columns do not fit or the reading was cancelled;
// unreadable sweeps still leave ok true.
PreviewEnvelope PreviewReader::read(const PreviewRequest &request)
{
    envelope = PreviewEnvelope();
    envelope.sampleRate = recording.sampleRate();
    envelope.sweepCount = recording.sweepCount();
    envelope.overlay = request.overlay;
    describeChannels();
    planSweeps(request);
    readTimes();
    chooseRange(request);
    if (!fitColumns(request.width))
        return PreviewEnvelope();
    prepareScaling();
    workDone = 0;
    for (int i = 0; i < envelope.sweeps.size() && !cancelled(); ++i)
        readSweep(envelope.firstSweep + i, placements.at(i));
    // A cancelled readSweep stops between blocks, so the columns may be half filled and are not
    // handed out.
    if (cancelled())
        return PreviewEnvelope();
    // This has to come after the last sweep: until then an empty column may still receive samples,
    // and the infinities must not leave the reader.
    fillSparseColumns();
    envelope.ok = true;
    return envelope;
}

void PreviewReader::describeChannels()
{
    // Without coefficients a value is a count over the channel's scale,
    // whatever unit the header names; before 0.8 a nominal value in its unit.
    const bool calibrated = recording.calibrated();
    const bool counts = !calibrated && recording.layoutName() != QLatin1String("trial");
    for (int i = 0; i < recording.channelCount(); ++i) {
        const QString unit = counts ? QStringLiteral("counts") : recording.channelUnits().value(i);
        envelope.channels.append({recording.channelNames().value(i), unit, false, calibrated});
    }
    for (int i = 0; i < recording.convertedLineCount(); ++i)
        envelope.channels.append({recording.digitalLineNames().at(i), QString(), true, true});
    // Kept within the limits problemFor sets, so that the reply is not refused for this count.
    envelope.hiddenLines = qBound(0, recording.digitalLineNames().size() - recording.convertedLineCount(),
                                  PreviewEnvelope::maxLines);
}

// The sweeps of the range and where each lies on the axis, from their
// shapes alone.
void PreviewReader::planSweeps(const PreviewRequest &request)
{
    const int count = recording.sweepCount();
    // The range is cut to the sweeps there are: of 10 sweeps, a request for 5 from index 8 gets 2,
    // and one from index 20 gets none.
    envelope.firstSweep = qBound(0, request.firstSweep, count);
    const int sweeps = qBound(0, request.sweeps, count - envelope.firstSweep);
    placements.clear();
    qint64 axis = 0;
    for (int i = 0; i < sweeps; ++i) {
        const int index = envelope.firstSweep + i;
        const qint64 scans = recording.plannedScans(index);
        // A sweep with no planned scans counts as unreadable from the start. The start time stays
        // NaN until readTimes sets it.
        envelope.sweeps.append({recording.sweepNames().at(index), scans, scans > 0});
        // Sweeps of 100 and 250 scans make an axis of 250 when overlaid, each in its own trace. In
        // sequence they share trace 0 at offsets 0 and 100, on an axis of 350.
        if (request.overlay) {
            placements.append({i, 0});
            axis = qMax(axis, scans);
        } else {
            placements.append({0, axis});
            axis += scans;
        }
    }
    envelope.axisScans = axis;
}

// Only the sweeps shown: a small dataset each. A time the envelope could
// not carry is no time.
void PreviewReader::readTimes()
{
    QStringList names;
    for (const PreviewEnvelope::Sweep &sweep : envelope.sweeps)
        names.append(sweep.name);
    // The times are asked for by name in the order of envelope.sweeps, so the index below fits
    // both lists.
    const RecordingClock clock = RecordingClock::read(reader, names);
    if (PreviewEnvelope::isClock(clock.runStart))
        envelope.runStart = clock.runStart;
    for (int i = 0; i < envelope.sweeps.size(); ++i) {
        const double time = clock.sweepTimes.value(i, noValue);
        envelope.sweeps[i].startTime = PreviewEnvelope::isStartTime(time) ? time : noValue;
    }
}

// A range beyond the axis is cut to it: the reply describes what it shows.
void PreviewReader::chooseRange(const PreviewRequest &request)
{
    envelope.firstScan = qBound<qint64>(0, request.firstScan, envelope.axisScans);
    const qint64 left = envelope.axisScans - envelope.firstScan;
    // A count of 0 or less means everything from the first scan on. On an axis of 1000, 500 scans
    // from 900 become 100.
    envelope.scans = request.scans > 0 ? qMin(request.scans, left) : left;
}

// As wide as asked, up to what a message may hold for this many traces and
// channels.
bool PreviewReader::fitColumns(int requestedWidth)
{
    const qint64 traceCount = envelope.overlay ? envelope.sweeps.size() : 1;
    // A lane is one channel of one trace. At least 1 is counted, since the limit is divided by it
    // below.
    const qint64 lanes = qMax<qint64>(1, traceCount * envelope.channels.size());
    // Beyond this not even one column for each lane would fit.
    if (lanes > PreviewEnvelope::maxColumns) {
        logError("Error: too many sweeps and channels to show at once");
        return false;
    }
    // 100 overlaid sweeps of 8 channels are 800 lanes, and 524,288 / 800 leaves 655 columns, even
    // if 1000 were asked for. A request of 0 or less gets 1.
    envelope.width = int(qBound<qint64>(1, requestedWidth, qMin<qint64>(PreviewEnvelope::maxWidth,
                                                                       PreviewEnvelope::maxColumns / lanes)));
    PreviewEnvelope::Column empty;
    empty.minima.fill(infinity, envelope.width);
    empty.maxima.fill(-infinity, envelope.width);
    envelope.traces.fill(PreviewEnvelope::Trace(envelope.channels.size(), empty), int(traceCount));
    return true;
}

// The check costs 65,536 scalings a channel: a range of fewer scans is
// scaled sample by sample instead.
void PreviewReader::prepareScaling()
{
    monotonic.clear();
    const bool worthChecking = envelope.scans >= monotonicCheckScans;
    // One entry for each analog channel, in order, as addAnalog looks them up. For a short range
    // the check itself is skipped and the entry is false.
    for (int i = 0; i < recording.channelCount(); ++i)
        monotonic.append(worthChecking && scalingIsMonotonic(recording.channelScales().value(i, 1),
                                                             recording.scalingCoefficients().value(i)));
    workTotal = 0;
    for (int i = 0; i < envelope.sweeps.size(); ++i) {
        // Only the part of a sweep within the range counts: for a range from 500 to 1500, a sweep
        // of 2000 scans at offset 1000 adds 500 scans. The unit is the one readBlock adds to
        // workDone, and the two have to stay the same for the progress to reach its total.
        const qint64 start = qMax(envelope.firstScan, placements.at(i).offset);
        const qint64 end = qMin(envelope.firstScan + envelope.scans,
                                placements.at(i).offset + envelope.sweeps.at(i).scans);
        if (end > start)
            workTotal += 2 * (end - start) * envelope.channels.size();
    }
}

// A sweep that cannot be read, or fails part-way, leaves its columns empty
// from there on: a gap where its name is shown.
void PreviewReader::readSweep(int index, const Placement &placement)
{
    // A reference into the envelope: setting readable here changes the reply.
    PreviewEnvelope::Sweep &sweep = envelope.sweeps[index - envelope.firstSweep];
    // A sweep with nothing to read says why, as a conversion would, when its
    // place is in view.
    if (!sweep.readable) {
        if (placement.offset >= envelope.firstScan && placement.offset <= envelope.firstScan + envelope.scans) {
            // The sweep is opened only for what that reports, and closed at once if it does open.
            if (recording.openSweep(index))
                recording.closeSweep();
            reportUnreadable(sweep);
        }
        return;
    }
    // From here on scans are counted from the sweep's own start: a range from 500 begins at scan
    // 200 of a sweep placed at 300. A sweep outside the range ends up with end <= start and is not
    // opened.
    const qint64 start = qMax(envelope.firstScan - placement.offset, qint64(0));
    const qint64 end = qMin(envelope.firstScan + envelope.scans - placement.offset, sweep.scans);
    if (end <= start)
        return;
    if (!recording.openSweep(index)) {
        sweep.readable = false;
        reportUnreadable(sweep);
        return;
    }
    // The opened sweep may hold fewer scans than planned. Those there are get read, and the
    // shortfall makes the sweep unreadable after the loop.
    const qint64 stored = qMin<qint64>(end, recording.scansPerSweep());
    // At least 1, because the loop divides by it.
    const int blockScans = qMax(1, recording.scansPerBlock());
    try {
        // The buffers are sized for a full block, which no call of readBlock exceeds. The one for
        // scaled values is needed only if some channel has to be scaled sample by sample.
        raw.resize(size_t(recording.channelsPerBlock()) * size_t(blockScans));
        if (recording.convertedLineCount() > 0)
            bits.resize(size_t(blockScans));
        if (monotonic.contains(false))
            scaled.resize(size_t(blockScans));
    } catch (const std::bad_alloc &) {
        logError("Error: not enough memory to convert the sweep");
        sweep.readable = false;
        recording.closeSweep();
        return;
    }
    // Blocks keep to the chunk grid, so that each chunk is decoded once.
    qint64 scan = start;
    while (scan < stored && !cancelled()) {
        // With blocks of 1000 scans, a start at 2500 reads up to 3000 first and whole blocks after
        // that; the last one ends at stored.
        const qint64 blockEnd = qMin(stored, (scan / blockScans + 1) * blockScans);
        if (!readBlock(scan, int(blockEnd - scan), placement)) {
            // What earlier blocks added to the columns stays, so the gap begins where the reading
            // failed.
            sweep.readable = false;
            recording.reportReaderError();
            break;
        }
        scan = blockEnd;
    }
    if (stored < end)
        sweep.readable = false;
    recording.closeSweep();
    if (!sweep.readable)
        reportUnreadable(sweep);
}

void PreviewReader::reportUnreadable(const PreviewEnvelope::Sweep &sweep)
{
    logError("Error: problem reading WaveSurfer sweep named : " + sweep.name + " (a gap in the picture)");
}

bool PreviewReader::readBlock(qint64 firstScan, int scans, const Placement &placement)
{
    // The loop in readSweep stays within the range, so this is never negative and ends at
    // envelope.scans at most; both keep the column index below the width.
    const qint64 axisPosition = placement.offset + firstScan - envelope.firstScan;
    const int perBlock = qMax(1, recording.channelsPerBlock());
    for (int first = 0; first < recording.channelCount(); first += perBlock) {
        const int channels = qMin(perBlock, recording.channelCount() - first);
        if (!recording.readSweepBlock(first, channels, firstScan, scans, raw.data()))
            return false;
        // The block holds one channel after the other, scans values each, so channel c begins at c
        // * scans. The stride is the length of this block, not that of the buffer.
        for (int c = 0; c < channels; ++c)
            addAnalog(first + c, raw.data() + size_t(c) * size_t(scans), scans, axisPosition, placement.trace);
    }
    // Digital values are read once for all lines, after the analog channels of the same scans.
    if (recording.convertedLineCount() > 0) {
        if (!recording.readDigitalBlock(firstScan, scans, bits.data()))
            return false;
        addDigital(bits.data(), scans, axisPosition, placement.trace);
    }
    workDone += 2 * qint64(scans) * envelope.channels.size();
    if (progressSink)
        progressSink(workDone, workTotal);
    return true;
}

// Scans at axis positions [axisPosition, axisPosition + scans), counted from
// the range's start, each go to one column.
void PreviewReader::addAnalog(int channel, const qint16 *samples, int scans, qint64 axisPosition, int trace)
{
    PreviewEnvelope::Column &column = envelope.traces[trace][channel];
    const double scale = recording.channelScales().value(channel, 1);
    const QVector<double> coefficients = recording.scalingCoefficients().value(channel);
    const double *values = nullptr;
    // Without scaled values, the raw extremes are found first and only those two are scaled.
    if (!monotonic.at(channel)) {
        SampleScaling::scaleSamples(samples, scans, scale, coefficients, scaled.data());
        values = scaled.data();
    }
    const qint64 width = envelope.width;
    qint64 position = axisPosition;
    const qint64 end = axisPosition + scans;
    while (position < end) {
        // There is no division by 0: readSweep returns before reading when the range is empty.
        const qint64 c = position * width / envelope.scans;
        const qint64 next = qMin(end, columnEnd(c, envelope.scans, envelope.width));
        const int from = int(position - axisPosition);
        const int to = int(next - axisPosition);
        double low;
        double high;
        if (values) {
            low = infinity;
            high = -infinity;
            for (int i = from; i < to; ++i) {
                // Comparisons with NaN are false, so NaN samples are passed over. A stretch of
                // nothing but NaN leaves the infinities, and the column becomes a gap unless other
                // samples reach it.
                low = values[i] < low ? values[i] : low;
                high = values[i] > high ? values[i] : high;
            }
        } else {
            // The stretch has at least one sample, since columnEnd lies beyond each position in
            // its column.
            qint16 least = samples[from];
            qint16 greatest = samples[from];
            for (int i = from + 1; i < to; ++i) {
                least = std::min(least, samples[i]);
                greatest = std::max(greatest, samples[i]);
            }
            const double a = scaledSample(least, scale, coefficients);
            const double b = scaledSample(greatest, scale, coefficients);
            // A falling scaling, as with a negative scale, turns the least raw value into the
            // greatest scaled one, so the two are put in order again.
            low = qMin(a, b);
            high = qMax(a, b);
        }
        // Merged, not assigned: a column can span two blocks, or the end of one sweep and the
        // start of the next.
        column.minima[int(c)] = qMin(column.minima.at(int(c)), low);
        column.maxima[int(c)] = qMax(column.maxima.at(int(c)), high);
        position = next;
    }
}

// A line's column is 0 to 1 when it changes there.
void PreviewReader::addDigital(const quint32 *lineBits, int scans, qint64 axisPosition, int trace)
{
    const int firstLine = recording.channelCount();
    qint64 position = axisPosition;
    const qint64 end = axisPosition + scans;
    while (position < end) {
        const qint64 c = position * envelope.width / envelope.scans;
        const qint64 next = qMin(end, columnEnd(c, envelope.scans, envelope.width));
        // One pass serves all lines: a bit in any is set if the line was 1 at some scan, a bit in
        // all only if it was 1 at each. Values 0, 1, 1 give a minimum of 0 and a maximum of 1; a
        // line that stays 1 gives 1 and 1.
        quint32 any = 0;
        quint32 all = ~quint32(0);
        for (qint64 i = position; i < next; ++i) {
            any |= lineBits[i - axisPosition];
            all &= lineBits[i - axisPosition];
        }
        for (int line = 0; line < recording.convertedLineCount(); ++line) {
            PreviewEnvelope::Column &column = envelope.traces[trace][firstLine + line];
            column.minima[int(c)] = qMin(column.minima.at(int(c)), double((all >> line) & 1));
            column.maxima[int(c)] = qMax(column.maxima.at(int(c)), double((any >> line) & 1));
        }
        position = next;
    }
}

// With fewer scans than columns, a scan spans several columns: those after
// its own show it too. Columns no scan reached become gaps.
void PreviewReader::fillSparseColumns()
{
    const qint64 width = envelope.width;
    for (PreviewEnvelope::Trace &trace : envelope.traces) {
        for (PreviewEnvelope::Column &column : trace) {
            for (int c = 0; c < envelope.width; ++c) {
                // NaN fails this test too, so a column already made a gap is not copied on to
                // later ones.
                if (column.minima.at(c) <= column.maxima.at(c))
                    continue;
                // With 4 scans in 10 columns the scans land in columns 0, 2, 5 and 7. Column 4
                // belongs to scan 4 * 4 / 10 = 1, whose own column is 1 * 10 / 4 = 2, and takes
                // its values from there.
                const qint64 scan = c * envelope.scans / width;
                // The division comes before the test for an empty range, hence the divisor of at
                // least 1.
                const int own = int(scan * width / qMax<qint64>(1, envelope.scans));
                // From left to right, own has been settled before c is reached. With as many scans
                // as columns or more, each column has scans of its own, so an empty one is a real
                // gap and is not filled from a neighbour.
                if (envelope.scans > 0 && envelope.scans < width && own < c
                    && column.minima.at(own) <= column.maxima.at(own)) {
                    column.minima[c] = column.minima.at(own);
                    column.maxima[c] = column.maxima.at(own);
                } else {
                    column.minima[c] = noValue;
                    column.maxima[c] = noValue;
                }
            }
        }
    }
}
