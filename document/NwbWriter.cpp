/*
 * Builds an NWB file on an open descriptor through HDF5. The calls go in order: begin writes
 * everything about the session, then each sweep is opened, given its samples and either ended or
 * dropped, and finish adds the table of sweeps and closes the file. Samples pass to an NwbSeries
 * made anew for each sweep, while the compression threads last as long as the writer. Public steps
 * run inside guarded, which turns the first Failure into a lasting error and closes the file;
 * after that every step returns false.
 */
#include "document/NwbWriter.h"

#include "document/Hdf5Output.h"
#include "document/NwbSchema.h"
#include "document/NwbSeries.h"
#include "platform/DescriptorFileDriver.h"

#include <QSet>
#include <QUuid>

#include <cstdint>

using namespace Hdf5Output;

namespace {

// Object ids are derived from the file's identifier and the object's path,
// so that the same content gives the same bytes.
const QUuid idSpace(0x5f1c3e2a, 0x8d4b, 0x4e61, 0x9a, 0x07, 0x3b, 0x52, 0xc1, 0x6e, 0x90, 0xd4);

// ISO 8601 with the offset always written, as NWB readers expect.
QString isoTime(const QDateTime &time)
{
    // In seconds, negative west of Greenwich. The sign is written apart and the rest taken from
    // the absolute value: -12600 gives "-03:30". Milliseconds appear only when not zero, padded to
    // three digits, so 7 becomes ".007".
    const int offset = time.offsetFromUtc();
    const QString millis = time.time().msec() ? QStringLiteral(".%1").arg(time.time().msec(), 3, 10, QChar('0'))
                                              : QString();
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + millis
            + QStringLiteral("%1%2:%3")
                      .arg(offset < 0 ? '-' : '+')
                      .arg(qAbs(offset) / 3600, 2, 10, QChar('0'))
                      .arg(qAbs(offset) % 3600 / 60, 2, 10, QChar('0'));
}

// A name NWB accepts: no slashes, never empty.
QString objectName(const QString &name, int index)
{
    // A slash would split the name into a path in HDF5, so "a/b" becomes "a_b". Two different
    // names can become equal this way; layout tells them apart.
    QString result = name.trimmed();
    result.replace('/', '_').replace('\\', '_');
    return result.isEmpty() ? QStringLiteral("channel_%1").arg(index + 1) : result;
}

// One row of the table's "timeseries" column as it lies in memory. writeSweepTable describes it to
// HDF5 by the members' offsets, so a change here needs the same change there.
struct TimeSeriesReference
{
    std::int32_t start;
    std::int32_t count;
    hobj_ref_t series;
};

} // namespace

struct NwbWriter::State
{
    explicit State(int threads) : compressor(threads) {}

    // A version 5 UUID is a hash of its input: the same identifier and path give the same id, and
    // two objects of a file differ as long as their paths do.
    QString objectId(const QString &path) const
    {
        return QUuid::createUuidV5(idSpace, content.identifier + path).toString(QUuid::WithoutBraces);
    }

    void writeSession();
    void writeGeneral(hid_t general);
    void writeCachedNamespaces();
    void openSweep(int index);
    NwbSeries::Layout layout(const NwbSweep &sweep, const QString &name) const;
    void writeSweepTable();
    void addTableColumn(hid_t table, const QString &name, const QString &description, const QVector<double> &values);

    // Declared before series, and so destroyed after it: an NwbSeries keeps a reference to the
    // compressor and may still wait on it in its destructor.
    ChunkCompressor compressor;
    NwbContent content;
    Handle file;
    // Held open from begin to finish, as the parent of every sweep's series.
    Handle acquisition;
    std::unique_ptr<NwbSeries> series;
    // The index in content.sweeps of the open sweep, or -1 between sweeps; the steps test it to
    // refuse calls out of turn.
    int sweep = -1;
    // Series of the open sweep: analog channels, then digital lines.
    QVector<int> channelSeries;
    QVector<int> lineSeries;
    // Grows over the whole file. Names of a dropped sweep stay in it.
    QSet<QString> namesTaken;
    // What the table needs of a sweep that was kept. It is copied out, since the NwbSeries forgets
    // names and lengths when it closes.
    struct WrittenSweep
    {
        int index;
        QStringList series;
        QVector<qint64> scans;
    };
    QVector<WrittenSweep> written;
    std::vector<quint8> lineBuffer;
    QString error;
};

NwbWriter::NwbWriter(int compressionThreads) : state(std::make_unique<State>(compressionThreads)) {}

NwbWriter::~NwbWriter() = default;

QString NwbWriter::error() const
{
    return state->error;
}

// Runs a step unless an earlier one failed, and tells whether it succeeded. Only Failure is
// caught; any other exception passes through to the caller.
bool NwbWriter::guarded(const std::function<void()> &step)
{
    if (!state->error.isEmpty())
        return false;
    try {
        step();
        return true;
    } catch (const Failure &failure) {
        state->error = QStringLiteral("the NWB file could not be written: %1").arg(QString::fromUtf8(failure.what()));
        // HDF5's message seldom tells the cause, so the system's error for the failed write, such
        // as a full disk, is added when the driver has one.
        if (const int system = DescriptorFileDriver::takeWriteFailure())
            state->error += QStringLiteral(" (%1)").arg(qt_error_string(system));
        // Objects go before the file that holds them, since HDF5 can keep a file open while
        // objects in it are. Resetting the series also waits for chunks still being compressed.
        state->series.reset();
        state->acquisition.reset();
        state->file.reset();
        return false;
    }
}

bool NwbWriter::begin(int descriptor, const NwbContent &content)
{
    DescriptorFileDriver::takeWriteFailure(); // another file's
    return guarded([&] {
        state->content = content;
        const Handle access(check(DescriptorFileDriver::writableAccessList(descriptor), "the file driver"));
        const Handle creation(check(H5Pcreate(H5P_FILE_CREATE), "a file list"));
        // Time stamps on the root group would make two files of the same content differ.
        check(H5Pset_obj_track_times(creation, false), "a file list");
        state->file = Handle(check(H5Fcreate(DescriptorFileDriver::writableFileName(), H5F_ACC_TRUNC, creation, access),
                                   "the file"));
        state->writeSession();
    });
}

// Writes all that does not depend on samples, so the sweeps and their table are the only things
// added later.
void NwbWriter::State::writeSession()
{
    addText(file, "namespace", QStringLiteral("core"));
    addText(file, "neurodata_type", QStringLiteral("NWBFile"));
    addText(file, "nwb_version", QLatin1String(NwbSchema::nwbVersion));
    addText(file, "object_id", objectId(QStringLiteral("/")));
    acquisition = createGroup(file, QStringLiteral("acquisition"));
    createGroup(file, QStringLiteral("analysis"));
    writeTexts(file, QStringLiteral("file_create_date"), {isoTime(content.fileCreated)}, Text::Ascii);
    // The group's handle is a temporary that lives until writeGeneral returns.
    writeGeneral(createGroup(file, QStringLiteral("general")));
    writeText(file, QStringLiteral("identifier"), content.identifier);
    createGroup(file, QStringLiteral("processing"));
    QString description = content.metadata.sessionDescription;
    // The file always gets a description, so one is made up when the metadata gives none.
    if (description.isEmpty())
        description = QStringLiteral("A recording made with WaveSurfer %1").arg(content.waveSurferVersion);
    writeText(file, QStringLiteral("session_description"), description);
    writeText(file, QStringLiteral("session_start_time"), isoTime(content.sessionStart), Text::Ascii);
    writeCachedNamespaces();
    const Handle stimulus = createGroup(file, QStringLiteral("stimulus"));
    createGroup(stimulus, QStringLiteral("presentation"));
    createGroup(stimulus, QStringLiteral("templates"));
    // The series' starting times count from this moment; making it the session's start lets
    // sweeps' times go in unchanged.
    writeText(file, QStringLiteral("timestamps_reference_time"), isoTime(content.sessionStart), Text::Ascii);
    // Comes after writeCachedNamespaces because an object reference can only be made to an object
    // that exists.
    addReference(file, ".specloc", file, "/specifications");
}

void NwbWriter::State::writeGeneral(hid_t general)
{
    const NwbMetadata &m = content.metadata;
    // 17 significant digits are enough to give back exactly the same double.
    QString collection = QStringLiteral("Recorded with WaveSurfer %1 at %2 samples per second per channel.")
                                 .arg(content.waveSurferVersion, QString::number(content.sampleRate, 'g', 17));
    if (!content.sessionStartNote.isEmpty())
        collection += ' ' + content.sessionStartNote;
    writeText(general, QStringLiteral("data_collection"), collection);
    // Fields not given are left out rather than written empty, here and below.
    if (!m.experimenters.isEmpty())
        writeTexts(general, QStringLiteral("experimenter"), m.experimenters);
    if (!m.institution.isEmpty())
        writeText(general, QStringLiteral("institution"), m.institution);
    if (!m.keywords.isEmpty())
        writeTexts(general, QStringLiteral("keywords"), m.keywords);
    if (!m.lab.isEmpty())
        writeText(general, QStringLiteral("lab"), m.lab);
    if (!m.hasSubject)
        return;
    const Handle subject = createGroup(general, QStringLiteral("subject"));
    addText(subject, "namespace", QStringLiteral("core"));
    addText(subject, "neurodata_type", QStringLiteral("Subject"));
    addText(subject, "object_id", objectId(QStringLiteral("/general/subject")));
    if (!m.age.isEmpty()) {
        writeText(subject, QStringLiteral("age"), m.age);
        // writeText leaves no handle to use here, so the dataset is opened again to carry the
        // attribute that says the age counts from birth.
        const Handle age(check(H5Dopen2(subject, "age", H5P_DEFAULT), "the age"));
        addText(age, "reference", QStringLiteral("birth"));
    }
    if (!m.sex.isEmpty())
        writeText(subject, QStringLiteral("sex"), m.sex);
    // Needs no test: NwbMetadata refuses a subject without a species.
    writeText(subject, QStringLiteral("species"), m.species);
    if (!m.subjectId.isEmpty())
        writeText(subject, QStringLiteral("subject_id"), m.subjectId);
}

// Lays the sources out as /specifications/namespace/version/source, for example
// /specifications/core/2.7.0/nwb.base.
void NwbWriter::State::writeCachedNamespaces()
{
    const QVector<NwbSchema::Source> sources = NwbSchema::sources();
    if (sources.isEmpty())
        throw Failure("the NWB schema is missing from the program");
    // The group name is the format's own.
    const Handle cache = createGroup(file, QStringLiteral("specifications"));
    Handle space;
    Handle version;
    QString spaceName;
    for (const NwbSchema::Source &source : sources) {
        // Relies on the sources of a namespace following one another; if one came back later, its
        // group would be created a second time and fail.
        if (source.space != spaceName) {
            version.reset();
            space = createGroup(cache, source.space);
            version = createGroup(space, source.version);
            spaceName = source.space;
        }
        writeText(version, source.name, QString::fromUtf8(source.json));
    }
}

bool NwbWriter::beginSweep(int index)
{
    return guarded([&] {
        // The index is a place in content.sweeps, not the sweep's number. A sweep must be ended or
        // dropped before the next begins.
        if (state->sweep >= 0 || index < 0 || index >= state->content.sweeps.size())
            throw Failure("a sweep begun out of turn");
        state->openSweep(index);
    });
}

// Fills in what analog channels and digital lines share; the caller adds type, unit and
// continuity. The name is only chosen here: the caller must put it into namesTaken before asking
// for the next, or two equal names would not be told apart.
NwbSeries::Layout NwbWriter::State::layout(const NwbSweep &sweep, const QString &name) const
{
    NwbSeries::Layout l;
    // Sweep 7 with two channels "Vm" gives "sweep_0007_Vm" and "sweep_0007_Vm_2".
    QString unique = QStringLiteral("sweep_%1_%2").arg(sweep.number, 4, 10, QChar('0')).arg(name);
    for (int n = 2; namesTaken.contains(unique); ++n)
        unique = QStringLiteral("sweep_%1_%2_%3").arg(sweep.number, 4, 10, QChar('0')).arg(name).arg(n);
    l.name = unique;
    l.objectId = objectId(QStringLiteral("/acquisition/") + unique);
    l.scans = sweep.scans;
    l.rate = content.sampleRate;
    l.startingTime = sweep.startTime;
    return l;
}

// Creates every series of the sweep before any sample comes, with its full length from
// content.sweeps. That length is what the samples are later counted against.
void NwbWriter::State::openSweep(int index)
{
    sweep = index;
    series = std::make_unique<NwbSeries>(compressor, content.compressionLevel);
    channelSeries.clear();
    lineSeries.clear();
    const NwbSweep &s = content.sweeps.at(index);
    for (int c = 0; c < content.channels.size(); ++c) {
        const NwbChannel &channel = content.channels.at(c);
        NwbSeries::Layout l = layout(s, objectName(channel.name, c));
        l.description = QStringLiteral("Analog input channel %1 of sweep %2.").arg(channel.name).arg(s.number);
        if (!channel.hasCoefficients)
            l.description += QStringLiteral(" The recording has no scaling coefficients for this channel: the values"
                                            " are its raw counts divided by the channel's scale.");
        l.unit = channel.unit.isEmpty() ? QStringLiteral("n/a") : channel.unit;
        l.continuity = QStringLiteral("continuous");
        // Raw channels keep their 16-bit counts, and a reader gets values as count * conversion +
        // offset. The others hold finished values as doubles and keep the layout's defaults of 1
        // and 0, so nothing is scaled twice.
        if (channel.storesRaw()) {
            l.type = H5T_STD_I16LE;
            l.conversion = channel.conversion();
            l.offset = channel.offset();
        } else {
            l.type = H5T_IEEE_F64LE;
        }
        namesTaken.insert(l.name);
        channelSeries.append(series->create(acquisition, l));
    }
    // The order of digitalLines matters: a line's place in it is the bit that writeLines reads.
    for (int line = 0; line < content.digitalLines.size(); ++line) {
        NwbSeries::Layout l = layout(s, objectName(content.digitalLines.at(line), line));
        l.description = QStringLiteral("Digital input line %1 of sweep %2: 1 high, 0 low.")
                                .arg(content.digitalLines.at(line)).arg(s.number);
        l.unit = QStringLiteral("n/a");
        l.continuity = QStringLiteral("step");
        l.type = H5T_STD_U8LE;
        namesTaken.insert(l.name);
        lineSeries.append(series->create(acquisition, l));
    }
}

bool NwbWriter::writeSamples(int channel, const qint16 *raw, qint64 count)
{
    return guarded([&] {
        // The sweep is tested first because channelSeries keeps its entries after a sweep ends.
        // The storesRaw test guards the element size: append takes a bare pointer and would read 8
        // bytes per sample from 2-byte data.
        if (state->sweep < 0 || channel < 0 || channel >= state->channelSeries.size()
            || !state->content.channels.at(channel).storesRaw())
            throw Failure("raw samples for a channel that stores values");
        state->series->append(state->channelSeries.at(channel), raw, count);
    });
}

bool NwbWriter::writeValues(int channel, const double *values, qint64 count)
{
    return guarded([&] {
        // The mirror of writeSamples: each channel accepts just one of the two calls, fixed by
        // storesRaw.
        if (state->sweep < 0 || channel < 0 || channel >= state->channelSeries.size()
            || state->content.channels.at(channel).storesRaw())
            throw Failure("values for a channel that stores raw samples");
        state->series->append(state->channelSeries.at(channel), values, count);
    });
}

bool NwbWriter::writeLines(const quint32 *bits, qint64 count)
{
    return guarded([&] {
        // A negative count must stop here, since as a size for the buffer it would turn into a
        // huge number.
        if (state->sweep < 0 || count < 0)
            throw Failure("digital lines outside a sweep");
        // One buffer serves every line in turn, as append copies the bytes before it returns.
        state->lineBuffer.resize(size_t(count));
        for (int line = 0; line < state->lineSeries.size(); ++line) {
            for (qint64 k = 0; k < count; ++k)
                state->lineBuffer[size_t(k)] = quint8((bits[k] >> line) & 1u);
            state->series->append(state->lineSeries.at(line), state->lineBuffer.data(), count);
        }
    });
}

bool NwbWriter::endSweep()
{
    return guarded([&] {
        // Every series must have received exactly its announced scans. A sweep cut short has to go
        // through dropSweep instead: failing here ends the whole file.
        if (state->sweep < 0 || !state->series->isComplete())
            throw Failure("a sweep ended before all its samples came");
        // Names and lengths are read before close, which empties the list of series.
        State::WrittenSweep done{state->sweep, {}, {}};
        for (int i = 0; i < state->series->count(); ++i) {
            done.series.append(state->series->name(i));
            done.scans.append(state->series->scans(i));
        }
        state->series->close();
        // Noted only after close has written the last chunks, so the table lists no sweep whose
        // writing failed.
        state->written.append(done);
        state->sweep = -1;
    });
}

// Takes the open sweep out of the file again; the sweeps already ended stay as they are. Outside a
// sweep it does nothing and succeeds.
bool NwbWriter::dropSweep()
{
    return guarded([&] {
        if (state->sweep < 0)
            return;
        QStringList names;
        for (int i = 0; i < state->series->count(); ++i)
            names.append(state->series->name(i));
        // Closes the datasets before their groups are unlinked below; the names had to be
        // collected first, since this forgets them.
        state->series->discard();
        for (const QString &name : names)
            check(H5Ldelete(state->acquisition, name.toUtf8().constData(), H5P_DEFAULT), "a lost sweep's series");
        state->sweep = -1;
    });
}

bool NwbWriter::finish()
{
    return guarded([&] {
        if (state->sweep >= 0)
            throw Failure("the file closed inside a sweep");
        state->series.reset();
        // Without a kept sweep there is no "intervals" group at all.
        if (!state->written.isEmpty())
            state->writeSweepTable();
        state->acquisition.reset();
        // Flushing first lets a write error surface as a failed call, while closing through a
        // handle's reset returns nothing to check.
        check(H5Fflush(state->file, H5F_SCOPE_LOCAL), "the file");
        state->file.reset();
        // A failed write the library passed over leaves the file incomplete all the same.
        if (const int system = DescriptorFileDriver::takeWriteFailure())
            throw Failure(QStringLiteral("the file (%1)").arg(qt_error_string(system)).toUtf8().constData());
    });
}

// Adds a column of doubles to the epochs table. The values must come one per kept sweep, in the
// order of written, as rows are matched by position alone.
void NwbWriter::State::addTableColumn(hid_t table, const QString &name, const QString &description,
                                      const QVector<double> &values)
{
    const Handle column = writeArray(table, name, H5T_IEEE_F64LE, values.constData(), hsize_t(values.size()));
    addText(column, "description", description);
    addText(column, "namespace", QStringLiteral("hdmf-common"));
    addText(column, "neurodata_type", QStringLiteral("VectorData"));
    addText(column, "object_id", objectId(QStringLiteral("/intervals/epochs/") + name));
}

// The sweeps as NWB's epochs: a row per sweep, its id the sweep's number,
// with the series it holds, whole.
void NwbWriter::State::writeSweepTable()
{
    const Handle intervals = createGroup(file, QStringLiteral("intervals"));
    const Handle table = createGroup(intervals, QStringLiteral("epochs"));
    addTexts(table, "colnames", {"start_time", "stop_time", "timeseries"});
    addText(table, "description", QStringLiteral("The sweeps of the recording, each with its series."));
    addText(table, "namespace", QStringLiteral("core"));
    addText(table, "neurodata_type", QStringLiteral("TimeIntervals"));
    addText(table, "object_id", objectId(QStringLiteral("/intervals/epochs")));

    std::vector<qint64> ids;
    QVector<double> starts;
    QVector<double> stops;
    std::vector<TimeSeriesReference> references;
    std::vector<quint32> ends;
    // Goes through the sweeps in the order they were ended and builds all columns side by side, so
    // that place k in each belongs to the same sweep.
    for (const WrittenSweep &w : written) {
        const NwbSweep &s = content.sweeps.at(w.index);
        ids.push_back(s.number);
        starts.append(s.startTime);
        // A sweep of 40,000 scans at 20,000 per second that starts at 10 s stops at 12 s.
        stops.append(s.startTime + double(s.scans) / content.sampleRate);
        for (int i = 0; i < w.series.size(); ++i) {
            // The table's count is a signed 32-bit number, and a longer series would wrap around
            // in the cast below.
            if (w.scans.at(i) > INT32_MAX)
                throw Failure("a sweep too long for NWB's table of sweeps");
            TimeSeriesReference r{0, std::int32_t(w.scans.at(i)), 0};
            const QByteArray path = ("/acquisition/" + w.series.at(i)).toUtf8();
            // The series were closed by endSweep but are still in the file, so they can be found
            // by path.
            check(H5Rcreate(&r.series, file, path.constData(), H5R_OBJECT, -1), "a reference to a series");
            references.push_back(r);
        }
        // The running total closes the sweep's row: with 3 series in each of two sweeps, ends
        // holds 3 and 6, and the second row owns references 3 to 5.
        ends.push_back(quint32(references.size()));
    }
    const Handle id = writeArray(table, QStringLiteral("id"), H5T_STD_I64LE, ids.data(), ids.size());
    addText(id, "namespace", QStringLiteral("hdmf-common"));
    addText(id, "neurodata_type", QStringLiteral("ElementIdentifiers"));
    addText(id, "object_id", objectId(QStringLiteral("/intervals/epochs/id")));
    addTableColumn(table, QStringLiteral("start_time"), QStringLiteral("Start time of epoch, in seconds"), starts);
    addTableColumn(table, QStringLiteral("stop_time"), QStringLiteral("Stop time of epoch, in seconds"), stops);

    // The offsets come from the struct, so any padding the compiler adds is accounted for. The
    // member names are the ones NWB readers look up.
    const Handle type(check(H5Tcreate(H5T_COMPOUND, sizeof(TimeSeriesReference)), "a reference type"));
    check(H5Tinsert(type, "idx_start", HOFFSET(TimeSeriesReference, start), H5T_STD_I32LE), "a reference type");
    check(H5Tinsert(type, "count", HOFFSET(TimeSeriesReference, count), H5T_STD_I32LE), "a reference type");
    check(H5Tinsert(type, "timeseries", HOFFSET(TimeSeriesReference, series), H5T_STD_REF_OBJ), "a reference type");
    const Handle column = writeArray(table, QStringLiteral("timeseries"), type, references.data(), references.size());
    addText(column, "description", QStringLiteral("index into a TimeSeries object"));
    addText(column, "namespace", QStringLiteral("core"));
    addText(column, "neurodata_type", QStringLiteral("TimeSeriesReferenceVectorData"));
    addText(column, "object_id", objectId(QStringLiteral("/intervals/epochs/timeseries")));

    // Since a sweep holds several series, the column is ragged: this index gives, for each row,
    // the place just past its last reference.
    const Handle index = writeArray(table, QStringLiteral("timeseries_index"), H5T_STD_U32LE, ends.data(), ends.size());
    addText(index, "description", QStringLiteral("Index for VectorData 'timeseries'"));
    addText(index, "namespace", QStringLiteral("hdmf-common"));
    addText(index, "neurodata_type", QStringLiteral("VectorIndex"));
    addText(index, "object_id", objectId(QStringLiteral("/intervals/epochs/timeseries_index")));
    // Tells a reader which column the index divides. The column has to exist by now, so it is
    // written first.
    addReference(index, "target", file, "/intervals/epochs/timeseries");
}
