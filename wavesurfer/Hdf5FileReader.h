#ifndef HDF5FILEREADER_H
#define HDF5FILEREADER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/WorkerFiles.h"

#include <memory>

namespace Hdf5Internal {
class OpenDataSet;
}

// The one place that touches HDF5: an open file, a current group and a
// current data set. No operation throws; a failure is kept (until the next
// openFile) and gives an empty result. The library's own types stay in the
// source, so that no user of the reader compiles against HDF5.
class Hdf5FileReader
{
public:
    // What a damaged or hostile header can make the reader allocate, checked
    // from the declared dimensions before anything is read.
    static constexpr int MaxEntries = 65536;  // vector values, listed strings, matrix rows
    static constexpr int MaxCoefficients = 64;  // matrix columns; WaveSurfer writes 4
    static constexpr int MaxStringBytes = 64 * 1024;  // one fixed-length string
    static constexpr int MaxStringDataBytes = 16 * 1024 * 1024;  // all strings of a data set
    static constexpr int MaxNumberBytes = 16;  // one stored number
    // One decoded chunk of a sweep; WaveSurfer's chunks are far smaller.
    static constexpr qint64 MaxChunkBytes = qint64(64) << 20;

    // How much of the current data set has room in the file. None: its
    // samples were never written, and a read gives only the fill value.
    enum class Storage { None, Partial, Complete };
    // The two data sets of a sweep that are current together: its samples
    // and its digital lines. Operations on a current data set work on the
    // samples unless given the other slot.
    enum class Slot { Samples, DigitalLines };
    // A stored integer type; bytes is 0 for a type of another class.
    struct IntegerType
    {
        int bytes = 0;
        bool isSigned = false;
    };
    // What the last failure was. Described: lastError says it in the
    // reader's words. The others are facts for the caller to word, about the
    // file or data set named by subject (empty when the failure is about the
    // current data set as such).
    enum class FailureKind {
        None,
        Described,
        // The file does not carry HDF5's signature, or its contents were
        // refused by the caller.
        NotHdf5,
        // checkInt16Samples: what the data set holds instead.
        NotInteger,
        NotInt16,
        UnsignedInt16,
        NotTwoDimensional,
        // Dimensions beyond their maximum: only a damaged file has them.
        BeyondMaximum,
        // A block read asked for rows or columns before the first.
        BlockOutside,
        // A block read met a chunk the filters found damaged; detail says how.
        DamagedBlock,
        // A data set read whole is stored through a filter the caller never
        // expects (see currentForeignFilter); detail names it.
        ForeignFilter,
    };
    struct Failure
    {
        FailureKind kind = FailureKind::None;
        QString subject;
        QString detail;
    };
    // Whether openFile reads the file's contents, or only checks that the
    // path names a regular file that can be read: the caller has refused the
    // file for its name, and tells the file's own problem first.
    enum class Contents { Read, Refused };

    Hdf5FileReader();
    ~Hdf5FileReader();

    // Makes the library refuse links to other files for the whole process: a
    // second guard behind the reader's own test of every path. Called once at
    // start-up by programs that convert untrusted files.
    static void refuseLinksToOtherFiles();
    // Makes the library load no filter plugins: a file can name any filter,
    // and the library would search its plugin path for it. Called once at
    // start-up, like refuseLinksToOtherFiles.
    static void refuseFilterPlugins();

    Hdf5FileReader(const Hdf5FileReader &) = delete;
    Hdf5FileReader &operator=(const Hdf5FileReader &) = delete;

    // Opens a regular file that can be read and carries HDF5's signature.
    void openFile(const QString &path, Contents contents = Contents::Read);
    // The same, for a file another process opened: descriptor, or -1 and
    // the problem that kept it closed. path only names it; nothing here opens
    // a path. The caller keeps the descriptor and closes it.
    void openFile(const QString &path, int descriptor, WorkerFiles::InputProblem problem,
                  Contents contents = Contents::Read);
    void closeFile();
    void openGroup(const QString &groupPath);
    void closeGroup();
    void openDataSet(const QString &groupName, const QString &dataSetName);
    // The group by its stored name (as storedObjectNames lists it), which
    // need not be valid UTF-8.
    void openDataSet(const QByteArray &groupName, const QString &dataSetName,
                     Slot slot = Slot::Samples);
    // Keeps a call with a literal group name unambiguous; the literal's bytes
    // are the name.
    void openDataSet(const char *groupName, const QString &dataSetName, Slot slot = Slot::Samples)
    {
        openDataSet(QByteArray(groupName), dataSetName, slot);
    }
    void closeDataSet(Slot slot = Slot::Samples);
    // Sets the slot's data set aside, still open, under key, and empties the
    // slot; takeAside makes it current again, false for a key with none. A
    // data set looked at before it is read is then opened once. The file's
    // close, or closeAside, closes those left.
    void setAside(int key, Slot slot = Slot::Samples);
    bool takeAside(int key, Slot slot = Slot::Samples);
    void closeAside();

    bool exists(const QString &name);
    double readDouble(const QString &name);
    QVector<double> readDoubleVector(const QString &name);
    QVector<QVector<double>> readDoubleMatrix(const QString &name);
    QString readString(const QString &name);
    QStringList readStringList(const QString &name);
    // Both look at the current data set without reading it. A failure gives
    // None or no dimensions, with a text; a scalar has no dimensions either,
    // and a data set larger than its maximum (damaged) none and a text.
    Storage currentStorage(Slot slot = Slot::Samples);
    QVector<qint64> currentDimensions(Slot slot = Slot::Samples);

    int objectCount();
    // Decoded as UTF-8, for log lines: a name that is not valid UTF-8 cannot
    // be opened again by this text.
    QString objectName(int index);
    // Every name of the current group as stored, in name order, listed in one
    // pass: a lookup by index per name costs time that grows with the group.
    QList<QByteArray> storedObjectNames();

    bool hasError() const;
    const Failure &lastFailure() const { return failure; }
    // The text of a Described failure; empty for the others.
    QString lastError() const;
    // Whether the file last opened begins like an HDF5 file, even if the
    // library could not open it (a truncated or damaged one).
    bool hasHdf5Signature() const { return signature; }
    // Failures since the last openFile, so that a caller can tell a failure of
    // its own reads from a text left by an earlier one.
    int failureCount() const;
    // Whether the last failure refused a data set, for its size or for where
    // or how its data are stored (another file, a filter WaveSurfer never
    // writes, storage that does not hold it), rather than a read that failed.
    bool lastErrorIsRefusal() const;

    // Reading a sweep a block at a time, for sweeps too long to be held whole.
    // Whether the current data set holds 16-bit signed integers in two
    // dimensions, within their maximum extent; a failure says what it holds.
    bool checkInt16Samples();
    IntegerType currentIntegerType(Slot slot = Slot::Samples);
    // The current data set's chunk shape; empty when it is not chunked.
    QVector<qint64> currentChunkDimensions(Slot slot = Slot::Samples);
    // Bytes of one decoded chunk; 0 when the data set is not chunked.
    qint64 currentChunkBytes(Slot slot = Slot::Samples);
    // The first stored chunk that no filter checks to decode to the chunk's
    // size (one the deflate filter skips) and whose stored size is another:
    // the library would take it as a whole chunk and read past its end. In a
    // data set without filters, where chunks are many and small, all its
    // stored chunks together (chunks is then their number).
    struct WrongSizedChunk
    {
        bool found = false;
        qint64 chunks = 1;
        qint64 storedBytes = 0;
        qint64 expectedBytes = 0;
    };
    WrongSizedChunk currentWrongSizedChunk(Slot slot = Slot::Samples);
    // The first filter of the current data set that WaveSurfer never writes
    // (any but deflate, shuffle and the checksum), by name; empty when none.
    QString currentForeignFilter(Slot slot = Slot::Samples);
    // Why the current data set's compact or contiguous storage does not hold
    // exactly its extent inside the file; empty when it does, or is chunked.
    QString currentLayoutDamage(Slot slot = Slot::Samples);
    // Rows [firstRow, firstRow + rowCount) of columns [firstColumn,
    // firstColumn + columnCount) into out, row after row, converted to the
    // type of out; false on failure.
    bool readInt16Block(qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                        qint64 columnCount, qint16 *out, Slot slot = Slot::Samples);
    bool readUInt32Block(qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                         qint64 columnCount, quint32 *out, Slot slot = Slot::Samples);

    // Where the current data set lives in the file: names that lead to one
    // object (hard links) give the same address. 0 on failure.
    quint64 currentObjectAddress(Slot slot = Slot::Samples);
    // The chunks the current data set's extent needs and those of them never
    // stored; whether all the missing ones are in the last band along the
    // second dimension, after at least one band stored whole.
    struct MissingChunks
    {
        qint64 expected = 0;
        qint64 missing = 0;
        bool onlyInLastBand = false;
    };
    MissingChunks currentMissingChunks(Slot slot = Slot::Samples);
    // What a read gives for samples that were never stored.
    qint64 currentFillValue(Slot slot = Slot::Samples);
    // A data set stored straight in the current group (not in a group of its
    // own), by its stored name, made the current data set.
    void openDataSetHere(const QByteArray &name);
    // Whether the object of the current group stored under name is a data set.
    bool objectIsDataSet(const QByteArray &name);

private:
    void fail(const QString &text);
    void fail(FailureKind kind, const QString &subject = QString(), const QString &detail = QString());
    void clearFailures();
    void openWith(const QByteArray &name, qint64 accessList);
    void refuse(const QString &text);
    void refuse(FailureKind kind, const QString &subject, const QString &detail);
    template<typename Step>
    auto guarded(const QString &name, Step step) -> decltype(step());
    enum class StoredKind { Text, Number };
    // Opens a data set below the current group that stores the wanted kind.
    bool openNamedDataSet(const QString &name, StoredKind wanted,
                          std::unique_ptr<Hdf5Internal::OpenDataSet> &opened);
    enum class Element { Int16, UInt32 };
    bool readBlock(Slot slot, qint64 firstRow, qint64 rowCount, qint64 firstColumn,
                   qint64 columnCount, Element element, void *out);
    Hdf5Internal::OpenDataSet &current(Slot slot);
    // The open file's bytes after its user block, where data may lie.
    quint64 dataBytes();

    // The library's handles: the file, the current group and data sets.
    struct Handles;
    std::unique_ptr<Handles> handles;
    Failure failure;
    bool signature = false;
    int failures = 0;
    bool refused = false;
};

#endif
