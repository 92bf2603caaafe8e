/*
 * Recordings with known samples are written to a temporary folder, previewed, and the least and
 * greatest value in each picture column compared with a slow, direct computation. axisValues()
 * lays the samples out along the picture's axis and directColumns() reduces them to columns,
 * neither using the engine's own reduction. Further tests send requests far out of range, alter a
 * reply's JSON before it is checked, and read recordings with damaged sweeps or no calibration.
 * The last two go through WorkerClient, to show that a worker gives the engine's answer and that
 * the client still works after a harmful file.
 */
#include "HostileRecordings.h"
#include "SampleRecording.h"
#include "conversion/ConversionEngine.h"
#include "worker/WorkerClient.h"
#include "worker/WorkerProtocol.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Both types are test data columns, which QTest can store only once they are declared as
// meta-types.
Q_DECLARE_METATYPE(SampleRecording)
Q_DECLARE_METATYPE(PreviewRequest)

namespace {

// NaN marks a column without a value. It is not equal to itself, so comparisons must go through
// same().
const double none = std::numeric_limits<double>::quiet_NaN();

// Both ends are NaN until a first value arrives, and they are set together, so testing least alone
// tells whether the column is empty.
struct Extremes
{
    double least = none;
    double greatest = none;
};

// The envelope worked out the plain way: every scan's value goes to the
// column its start lies in, scan * width / scans; a column where no scan
// starts (fewer scans than columns) shows the scan it lies in,
// column * scans / width.
QVector<Extremes> directColumns(const QVector<double> &values, int width)
{
    QVector<Extremes> columns(width);
    const qint64 scans = values.size();
    auto add = [&](int c, double value) {
        Extremes &column = columns[c];
        // The first value replaces the NaN outright: any comparison with NaN is false, so qMin and
        // qMax would keep or drop it according to the order of their arguments.
        column.least = std::isnan(column.least) ? value : qMin(column.least, value);
        column.greatest = std::isnan(column.greatest) ? value : qMax(column.greatest, value);
    };
    // Five scans on two columns: scans 0 to 2 go to column 0 and scans 3 and 4 to column 1, since
    // 3 * 2 / 5 is 1. The product is computed in 64 bits.
    for (qint64 k = 0; k < scans; ++k)
        add(int(k * width / scans), values.at(int(k)));
    // Only columns left empty are filled. Two scans on five columns start in columns 0 and 2;
    // column 1 then shows scan 0, and columns 3 and 4 show scan 1. With no scans at all every
    // column stays NaN.
    for (int c = 0; c < width && scans > 0; ++c) {
        if (std::isnan(columns.at(c).least))
            add(c, values.at(int(c * scans / width)));
    }
    return columns;
}

// Equality is exact, with no tolerance, and two NaNs count as equal so that an empty column
// matches an empty column.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Coefficients are in order of rising power, so the default is offset 0 and slope 1. The outer
// braces make a list of one channel's coefficients.
SampleRecording oneSweep(const QVector<qint16> &samples, const QVector<double> &coefficients = {0, 1})
{
    SampleRecording recording = SampleRecording::oneChannel({samples});
    recording.coefficients = {coefficients};
    return recording;
}

// The index must lie within 0 to scans - 1. The rest of the sweep is a constant 10, so a reduction
// that skips samples would miss the spike and show a flat line.
QVector<qint16> flatWithSpike(int scans, int at, qint16 spike)
{
    QVector<qint16> samples(scans, 10);
    samples[at] = spike;
    return samples;
}

// The scan at the given index is the first of the higher level. With 65536 scans, the step at
// 40000 and 333 columns, the edge falls in column 203, which begins at scan 39952 and so must show
// both levels.
QVector<qint16> step(int scans, int at)
{
    QVector<qint16> samples(scans, -200);
    for (int i = at; i < scans; ++i)
        samples[i] = 300;
    return samples;
}

// Three lines are named but the middle one is inactive. The bits hold active lines only, packed
// together: bit 0 is P0.0 and bit 1 is P0.2.
SampleRecording withDigitalLines()
{
    SampleRecording recording = SampleRecording::twoChannels(2, 3000);
    recording.lineNames = QStringList{"P0.0", "P0.1", "P0.2"};
    recording.lineActive = {1, 0, 1};
    for (SampleRecording::Sweep &sweep : recording.sweeps)
        sweep.bits = SampleRecording::bitsOf(3000, 2, 5);
    // One lone pulse on the second active line.
    recording.sweeps[1].bits.fill(0);
    // The value 2 sets bit 1, so P0.2 is high for one scan out of 3000 and P0.0 stays low
    // throughout this sweep.
    recording.sweeps[1].bits[1234] = 2;
    return recording;
}

// The values a picture of request shows, on its axis: each trace's channel
// after channel, NaN where no scan lies.
QVector<QVector<QVector<double>>> axisValues(const SampleRecording &recording, const PreviewRequest &request)
{
    const QStringList lines = recording.activeLines();
    // Analog channels come first, then the active lines if the request wants them; the index c
    // below relies on that order.
    const int channels = recording.names.size() + (request.digital ? lines.size() : 0);
    QVector<QVector<QVector<double>>> traces;
    // A request may name more sweeps than the recording has, so the end is capped.
    const int last = qMin(recording.sweeps.size(), request.firstSweep + request.sweeps);
    for (int s = request.firstSweep; s < last; ++s) {
        const SampleRecording::Sweep &sweep = recording.sweeps.at(s);
        // With overlay each sweep starts a trace of its own; without it all sweeps are appended to
        // the first trace, end to end.
        if (traces.isEmpty() || request.overlay)
            traces.append(QVector<QVector<double>>(channels));
        // Taken after the append, which may move the traces in memory.
        QVector<QVector<double>> &trace = traces.last();
        // A recording without analog channels takes its length from the digital words.
        const int scans = sweep.analog.isEmpty() ? sweep.bits.size() : sweep.analog.first().size();
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < scans; ++k) {
                // Past the analog channels, the index less their number is the bit to pick from
                // the packed word.
                trace[c].append(c < recording.names.size()
                                        ? recording.analogValue(c, sweep.analog.at(c).at(k))
                                        : double((sweep.bits.at(k) >> (c - recording.names.size())) & 1));
            }
        }
    }
    for (QVector<QVector<double>> &trace : traces) {
        for (QVector<double> &values : trace) {
            // The range is cut only after the sweeps are joined, because it counts scans along the
            // picture's axis and not within a sweep. A count of 0 means up to the end. For 100000
            // values, a start of 50000 and a count of 500 leave values 50000 to 50499.
            const qint64 first = qBound<qint64>(0, request.firstScan, values.size());
            const qint64 count = request.scans > 0 ? qMin(request.scans, values.size() - first) : values.size() - first;
            values = values.mid(int(first), int(count));
        }
    }
    return traces;
}

// Each call has a fresh engine, so nothing carries over between previews. The path replaces
// whatever input the request held.
PreviewResult previewInProcess(const QString &path, const PreviewRequest &request)
{
    ConversionEngine engine;
    PreviewRequest withPath = request;
    withPath.input = path;
    return engine.preview(withPath);
}

} // namespace

// The temporary folder is shared by all tests. Most write a file of their own, while the rows of
// hostileRangesAreCut() reuse one recording for each sweep count.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void envelopeMatchesDirectComputation_data();
    void envelopeMatchesDirectComputation();
    void damagedSweepIsAGapUnderItsName();
    void hostileRangesAreCut_data();
    void hostileRangesAreCut();
    void repliesOutOfBoundsAreRefused_data();
    void repliesOutOfBoundsAreRefused();
    void uncalibratedValuesAreCounts_data();
    void uncalibratedValuesAreCounts();
    void workerAnswersAsTheEngine();
    void hostileRecordingCostsOnlyItsPreview();

private:
    QTemporaryDir dir;
};

void TestPreview::initTestCase()
{
    // Runs once, ahead of every test that creates an engine.
    ConversionEngine::setUpProcess();
    QVERIFY(dir.isValid());
}

void TestPreview::envelopeMatchesDirectComputation_data()
{
    QTest::addColumn<SampleRecording>("recording");
    QTest::addColumn<PreviewRequest>("request");

    // The defaults ask for the whole first sweep: one sweep, from scan 0, with 0 scans meaning all
    // that remain.
    auto request = [](int width, int firstSweep = 0, int sweeps = 1, qint64 firstScan = 0, qint64 scans = 0,
                      bool overlay = false, bool digital = false) {
        PreviewRequest r;
        r.width = width;
        r.firstSweep = firstSweep;
        r.sweeps = sweeps;
        r.firstScan = firstScan;
        r.scans = scans;
        r.overlay = overlay;
        r.digital = digital;
        return r;
    };
    // A single sample among a million must reach its column, up and down.
    QTest::newRow("spike of one sample") << oneSweep(flatWithSpike(1000003, 700001, 30000)) << request(997);
    // The spike is 123 scans into the zoomed range and must show in column 123 * 640 / 500 = 157.
    // With 500 scans on 640 columns, some columns have no scan starting in them.
    QTest::newRow("spike down, zoomed") << oneSweep(flatWithSpike(100000, 50123, -32768))
                                        << request(640, 0, 1, 50000, 500);
    QTest::newRow("step") << oneSweep(step(65536, 40000)) << request(333);
    // With 37 scans on 800 columns each scan is drawn across about 21 columns, so most are filled
    // by the second rule of directColumns().
    QTest::newRow("sweep shorter than the width") << oneSweep(SampleRecording::samples(37, 3)) << request(800);
    QTest::newRow("zoom to a few scans") << oneSweep(SampleRecording::samples(5000, 4)) << request(640, 0, 1, 1234, 7);
    // x squared turns back at 0: extremes of the raw samples are not those of the values.
    QTest::newRow("scaling that turns back") << oneSweep(SampleRecording::samples(70000, 5), {1, 0, 1e-3})
                                             << request(501);
    // Four sweeps of 2500 scans are joined to an axis of 10000.
    QTest::newRow("sweeps in sequence") << SampleRecording::twoChannels(4, 2500) << request(700, 0, 4);
    // Overlaid, the range applies to each sweep: scans 100 to 3099 of 4000.
    QTest::newRow("sweeps overlaid, a range") << SampleRecording::ramp(3, 4000) << request(300, 0, 3, 100, 3000, true);
    QTest::newRow("digital lines") << withDigitalLines() << request(500, 0, 2, 0, 0, false, true);
    QTest::newRow("digital lines overlaid") << withDigitalLines() << request(250, 0, 2, 0, 0, true, true);
}

// Checks the envelope's shape before its values, since the loops below index it by the expected
// number of traces and by its own width.
void TestPreview::envelopeMatchesDirectComputation()
{
    QFETCH(SampleRecording, recording);
    QFETCH(PreviewRequest, request);
    const QString path = dir.filePath(QString("%1.h5").arg(QTest::currentDataTag()));
    recording.write(path);

    const PreviewResult result = previewInProcess(path, request);
    QCOMPARE(result.outcome, ConversionOutcome::Converted);
    const PreviewEnvelope &envelope = result.envelope;
    // The engine's honest answer must pass the same check that refuses altered replies in
    // repliesOutOfBoundsAreRefused().
    QVERIFY2(envelope.problemFor(request).isEmpty(), qPrintable(envelope.problemFor(request)));
    QCOMPARE(envelope.width, request.width);
    const auto traces = axisValues(recording, request);
    QCOMPARE(envelope.traces.size(), traces.size());
    QCOMPARE(envelope.scans, qint64(traces.first().first().size()));
    for (int t = 0; t < traces.size(); ++t) {
        for (int c = 0; c < traces.at(t).size(); ++c) {
            const QVector<Extremes> expected = directColumns(traces.at(t).at(c), envelope.width);
            const PreviewEnvelope::Column &column = envelope.traces.at(t).at(c);
            for (int x = 0; x < envelope.width; ++x) {
                // Stops at the first wrong column and names it, with both ranges in the message.
                if (!same(column.minima.at(x), expected.at(x).least) || !same(column.maxima.at(x), expected.at(x).greatest))
                    QFAIL(qPrintable(QString("trace %1, channel %2, column %3: %4 to %5, expected %6 to %7")
                                             .arg(t).arg(c).arg(x).arg(column.minima.at(x)).arg(column.maxima.at(x))
                                             .arg(expected.at(x).least).arg(expected.at(x).greatest)));
            }
        }
    }
}

// A sweep that cannot be read leaves its place empty and says which it is;
// the sweeps around it are shown.
void TestPreview::damagedSweepIsAGapUnderItsName()
{
    // The second list marks the middle sweep as damaged, so there is a good sweep on either side
    // of it.
    const SampleRecording recording = SampleRecording::oneChannel(
            {SampleRecording::samples(1000, 1), SampleRecording::samples(1000, 2), SampleRecording::samples(1000, 3)},
            {false, true, false});
    const QString path = dir.filePath("damaged.h5");
    recording.write(path);
    PreviewRequest request;
    request.input = path;
    request.sweeps = 3;
    request.width = 400;
    ConversionEngine engine;
    QStringList lines;
    // The sink is set before the preview, which is when the damaged sweep is reported.
    engine.setLogSink([&lines](const LogEntry &entry) { lines.append(entry.text); });
    const PreviewResult result = engine.preview(request);
    // One unreadable sweep does not turn the outcome into a failure.
    QCOMPARE(result.outcome, ConversionOutcome::Converted);
    QVERIFY2(lines.contains("Error: problem reading WaveSurfer sweep named : sweep_0002 (a gap in the picture)"),
             qPrintable(lines.join('\n')));
    const PreviewEnvelope &envelope = result.envelope;
    QCOMPARE(envelope.sweeps.size(), 3);
    QVERIFY(envelope.sweeps.at(0).readable);
    QVERIFY(!envelope.sweeps.at(1).readable);
    QVERIFY(envelope.sweeps.at(1).name.contains("0002"));
    QVERIFY(envelope.sweeps.at(2).readable);
    const PreviewEnvelope::Column &column = envelope.traces.at(0).at(0);
    // The sweeps lie end to end, so the first column belongs to the first sweep and the last
    // column to the third; both must hold real values despite the gap between them.
    QVERIFY(std::isfinite(column.minima.first()) && std::isfinite(column.maxima.last()));
}

// Three sweeps of 2000 scans give an axis of 6000; overlaid, the axis is one sweep of 2000. The
// shown columns are the range expected after cutting. With 80 sweeps overlaid and two channels
// there are 160 columns of data for each unit of width, so the width allowed is maxColumns / 160.
void TestPreview::hostileRangesAreCut_data()
{
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<qint64>("firstScan");
    QTest::addColumn<qint64>("scans");
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("shownFirst");
    QTest::addColumn<qint64>("shownScans");
    QTest::addColumn<int>("shownWidth");

    // Half of the greatest value can still have 5000 added to it, but multiplying it by a width
    // would overflow, so the range has to be cut before any such product.
    const qint64 huge = std::numeric_limits<qint64>::max() / 2;
    const int widest = std::numeric_limits<int>::max();
    QTest::newRow("before the start") << 3 << false << qint64(-1000) << qint64(0) << 100 << qint64(0) << qint64(6000) << 100;
    // A start past the end is moved to 6000, the end itself, and leaves an empty range. The answer
    // is still a conversion, with its width unchanged.
    QTest::newRow("past the end") << 3 << false << qint64(99999) << qint64(10) << 100 << qint64(6000) << qint64(0) << 100;
    QTest::newRow("longer than the axis") << 3 << false << qint64(5000) << huge << 100 << qint64(5000) << qint64(1000) << 100;
    QTest::newRow("a huge width") << 3 << false << qint64(0) << qint64(0) << widest << qint64(0) << qint64(6000)
                                  << PreviewEnvelope::maxWidth;
    // 80 sweeps of 2 channels: the columns of all of them fit one message.
    QTest::newRow("many sweeps overlaid") << 80 << true << qint64(0) << qint64(0) << widest << qint64(0) << qint64(2000)
                                          << int(PreviewEnvelope::maxColumns / 160);
}

// Whatever range a request names, the answer covers the axis at most and
// holds no more columns than a message may; the front end's check accepts it.
void TestPreview::hostileRangesAreCut()
{
    QFETCH(int, sweeps);
    QFETCH(bool, overlay);
    QFETCH(qint64, firstScan);
    QFETCH(qint64, scans);
    QFETCH(int, width);
    QFETCH(qint64, shownFirst);
    QFETCH(qint64, shownScans);
    QFETCH(int, shownWidth);
    const QString path = dir.filePath(QString("ranges%1.h5").arg(sweeps));
    // Written once for each sweep count and reused by later rows.
    if (!QFileInfo::exists(path))
        SampleRecording::twoChannels(sweeps, 2000).write(path);
    PreviewRequest request;
    request.sweeps = sweeps;
    request.overlay = overlay;
    request.firstScan = firstScan;
    request.scans = scans;
    request.width = width;
    const PreviewResult result = previewInProcess(path, request);
    QCOMPARE(result.outcome, ConversionOutcome::Converted);
    const PreviewEnvelope &envelope = result.envelope;
    QCOMPARE(envelope.firstScan, shownFirst);
    QCOMPARE(envelope.scans, shownScans);
    QCOMPARE(envelope.width, shownWidth);
    // The first factor is widened so that the product is computed in 64 bits.
    QVERIFY(qint64(envelope.traces.size()) * envelope.channels.size() * envelope.width <= PreviewEnvelope::maxColumns);
    QCOMPARE(envelope.problemFor(request), QString());
    // The limit on columns is there to serve this one: the finished reply, once encoded, must stay
    // under the length of a protocol line.
    QVERIFY(WorkerProtocol::finishedReply(result).encode().size() < WorkerProtocol::maxLineBytes);
}

// Each row names one field to change and the value to put there. An empty field leaves the reply
// as it was. A null value under "traces" or "sweeps" asks the test to add one entry too many.
void TestPreview::repliesOutOfBoundsAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("as sent") << QString() << QJsonValue();
    // One more than the 400 requested, right at the edge of what is allowed.
    QTest::newRow("wider than asked") << "width" << QJsonValue(401);
    QTest::newRow("no columns") << "width" << QJsonValue(0);
    QTest::newRow("past the axis") << "scans" << QJsonValue(1e9);
    QTest::newRow("before the axis") << "firstScan" << QJsonValue(-1);
    QTest::newRow("no rate") << "sampleRate" << QJsonValue(0);
    QTest::newRow("a trace too many") << "traces" << QJsonValue();
    QTest::newRow("a column cut short") << "traces" << QJsonValue(QStringLiteral("AAAA"));
    QTest::newRow("sweeps not asked for") << "sweeps" << QJsonValue();
    QTest::newRow("overlaid unasked") << "overlay" << QJsonValue(true);
    QTest::newRow("lines hidden, fewer than none") << "hiddenLines" << QJsonValue(-1);
    QTest::newRow("lines hidden, more than a value holds") << "hiddenLines" << QJsonValue(33);
    QTest::newRow("a sweep started before its run") << "startTime" << QJsonValue(-1);
    QTest::newRow("a sweep started years into its run") << "startTime" << QJsonValue(1e9);
    // 2023 is not a leap year, so February has no 29th, though each number is in range by itself.
    QTest::newRow("a clock on no such day") << "runStart" << QJsonValue(QJsonArray{2023, 2, 29, 10, 0, 0});
    QTest::newRow("a clock of seven fields") << "runStart" << QJsonValue(QJsonArray{2023, 2, 28, 10, 0, 0, 0});
}

// What a worker sends is data to check: an answer that is not the one asked
// for, or lies about its size, is refused before anything draws it.
void TestPreview::repliesOutOfBoundsAreRefused()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    const QString path = dir.filePath("bounds.h5");
    SampleRecording recording = SampleRecording::twoChannels(2, 1000);
    // The reply needs a run start and sweep times, otherwise the rows that alter them would have
    // no true values to replace.
    recording.clockAtRunStart = {2023, 2, 28, 10, 0, 0};
    recording.sweeps[0].timestamp = 0.5;
    recording.sweeps[1].timestamp = 3.5;
    recording.write(path);
    PreviewRequest request;
    request.sweeps = 2;
    request.width = 400;
    QJsonObject sent = previewInProcess(path, request).envelope.toJson();
    // The unaltered reply must carry these values through JSON first; a refusal below then comes
    // from the change and not from a field that was lost.
    QCOMPARE(PreviewEnvelope::fromJson(sent).sweeps.at(1).startTime, 3.5);
    QCOMPARE(PreviewEnvelope::fromJson(sent).runStart.size(), 6);
    if (field == "traces") {
        QJsonArray traces = sent.value("traces").toArray();
        // A string replaces the first trace with one channel whose minima and maxima are both too
        // short; otherwise a copy of the first trace is added.
        if (value.isString())
            traces[0] = QJsonArray{value, value};
        else
            traces.append(traces.first());
        sent.insert("traces", traces);
    } else if (field == "sweeps" || field == "startTime") {
        QJsonArray sweeps = sent.value("sweeps").toArray();
        if (field == "sweeps") {
            // Makes three sweeps where the request asked for two.
            sweeps.append(sweeps.first());
        } else {
            // JSON values are copied out, changed and put back, since editing the copy alone would
            // not reach the reply.
            QJsonObject first = sweeps.first().toObject();
            first.insert(field, value);
            sweeps[0] = first;
        }
        sent.insert("sweeps", sweeps);
    } else if (!field.isEmpty()) {
        sent.insert(field, value);
    }
    const QString problem = PreviewEnvelope::fromJson(sent).problemFor(request);
    // Only the untouched reply may be accepted. The wording of the problem is not compared.
    QCOMPARE(problem.isEmpty(), field.isEmpty());
}

// These recordings come from the test data folder and are not generated, one of them calibrated
// and two not.
void TestPreview::uncalibratedValuesAreCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("calibrated");
    QTest::newRow("calibrated") << "multiple_sweeps_multiple_channels_0001-0009.h5" << "V" << true;
    QTest::newRow("no coefficients") << "acquired_without_scaling_coeffs_0001.h5" << "counts" << false;
    QTest::newRow("WaveSurfer 0.913") << "30_kHz_sampling_rate_0p913_0001.h5" << "counts" << false;
}

// A recording without scaling coefficients holds counts, whatever unit its
// header names: the envelope says so for every analog channel.
void TestPreview::uncalibratedValuesAreCounts()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(bool, calibrated);
    PreviewRequest request;
    request.width = 50;
    const PreviewEnvelope envelope = previewInProcess(QString(STELVAR_TEST_DATA_DIR "/") + name, request).envelope;
    QVERIFY(envelope.ok);
    // An envelope without channels would pass the loop below unchecked.
    QVERIFY(!envelope.channels.isEmpty());
    for (const PreviewEnvelope::Channel &channel : envelope.channels) {
        QCOMPARE(channel.unit, unit);
        QCOMPARE(channel.calibrated, calibrated);
    }
    // The flag must also survive the trip through JSON, which is how a reply is carried.
    QCOMPARE(PreviewEnvelope::fromJson(envelope.toJson()).channels.first().calibrated, calibrated);
}

// The confined worker child gives the very envelope the engine gives.
void TestPreview::workerAnswersAsTheEngine()
{
    const QString path = dir.filePath("worker.h5");
    SampleRecording::twoChannels(3, 5000).write(path);
    PreviewRequest request;
    request.input = path;
    request.sweeps = 3;
    request.width = 640;
    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    // The spy is attached before the request, so the signal cannot be missed. wait() runs the
    // event loop for up to 20 seconds and returns when the signal comes.
    QSignalSpy finished(&worker, &WorkerClient::previewed);
    worker.preview(request);
    QVERIFY(finished.wait(20000));
    const PreviewResult result = finished.first().first().value<PreviewResult>();
    QCOMPARE(result.outcome, ConversionOutcome::Converted);
    // Comparing the JSON forms covers every field that toJson() writes, without listing them here.
    QCOMPARE(result.envelope.toJson(), previewInProcess(path, request).envelope.toJson());
}

// A recording built to hurt costs its preview: it is read (the attempt ran),
// shows nothing of the sweep, and the same client previews the next file.
void TestPreview::hostileRecordingCostsOnlyItsPreview()
{
    const QString bomb = dir.filePath("bomb.h5");
    HostileRecordings::zipBomb(bomb, 1 << 30);
    const QString good = dir.filePath("good.h5");
    SampleRecording::twoChannels(1, 1000).write(good);
    WorkerClient worker(STELVAR_CONVERT_PROGRAM);
    QSignalSpy finished(&worker, &WorkerClient::previewed);
    // Log lines are collected as well, because the outcome alone does not show whether the file
    // was opened.
    QSignalSpy logged(&worker, &WorkerClient::logged);
    PreviewRequest request;
    request.input = bomb;
    request.width = 500;
    worker.preview(request);
    QVERIFY(finished.wait(60000));
    QStringList lines;
    for (const QList<QVariant> &entry : logged)
        lines.append(entry.first().value<LogEntry>().text);
    // Exactly one such line proves that the attempt ran, and ran once; a worker that refused to
    // start would otherwise look like a pass.
    QVERIFY2(lines.filter("Reading file: bomb.h5").size() == 1, qPrintable(lines.join('\n')));
    const PreviewResult hurt = finished.first().first().value<PreviewResult>();
    // Two results are accepted: the preview fails, or it finishes with the sweep marked
    // unreadable. value(0) gives a default entry when there are no sweeps, where at(0) would be
    // out of range.
    QVERIFY2(hurt.outcome == ConversionOutcome::Failed || !hurt.envelope.sweeps.value(0).readable,
             qPrintable(lines.join('\n')));
    QVERIFY(!lines.filter("Error").isEmpty());

    // The same client and the same request go on, with only the input changed; this shows that the
    // client recovers after the harmful file.
    request.input = good;
    worker.preview(request);
    QVERIFY(finished.wait(20000));
    // The spy still holds the first result, so the second is read from the end.
    QCOMPARE(finished.last().first().value<PreviewResult>().outcome, ConversionOutcome::Converted);
}

// Supplies main() with a QCoreApplication, which gives the worker tests their event loop without
// needing a display. The moc file follows because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestPreview)
#include "tst_preview.moc"
