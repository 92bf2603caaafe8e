#ifndef HDF5FIXTURE_H
#define HDF5FIXTURE_H

#include <hdf5.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <string>
#include <vector>

// Writes small HDF5 files for tests through the library's C interface, so
// that fixtures can hold any stored type, shape or string kind.
class Hdf5Fixture
{
public:
    explicit Hdf5Fixture(const QString &path);
    ~Hdf5Fixture();
    Hdf5Fixture(const Hdf5Fixture &) = delete;
    Hdf5Fixture &operator=(const Hdf5Fixture &) = delete;

    // Creates the group at path (and any missing groups above it).
    void group(const char *path);

    // Values are given in storage order; an empty dims list makes a scalar data set.
    void doubles(const char *path, const std::vector<hsize_t> &dims,
                 const std::vector<double> &values, hid_t fileType = H5T_IEEE_F64LE);
    void int16s(const char *path, const std::vector<hsize_t> &dims,
                const std::vector<qint16> &values, hid_t fileType = H5T_STD_I16LE);
    // The same, stored in chunks of the given shape, deflated on request.
    void chunkedInt16s(const char *path, const std::vector<hsize_t> &dims,
                       const std::vector<qint16> &values, const std::vector<hsize_t> &chunk,
                       bool deflate);
    void int32s(const char *path, const std::vector<hsize_t> &dims,
                const std::vector<qint32> &values);
    void uint16s(const char *path, const std::vector<hsize_t> &dims,
                 const std::vector<quint16> &values);
    // Unsigned integers stored in fileType (8, 16, 32 or 64 bits, any byte order),
    // in chunks of the given shape, deflated, when a chunk is given.
    void unsignedInts(const char *path, const std::vector<hsize_t> &dims,
                      const std::vector<quint32> &values, hid_t fileType,
                      const std::vector<hsize_t> &chunk = {}, bool deflate = false);
    // Header tables from Qt lists, shaped as recordings store them: strings of
    // 8 bytes, a column of doubles (n x 1), and a matrix of equal rows.
    void strings(const char *path, const QStringList &values);
    void column(const char *path, const QVector<double> &values);
    void matrix(const char *path, const QVector<QVector<double>> &rows);

    // Fixed-length strings of the given size, padded with zero bytes or spaces.
    void fixedStrings(const char *path, const std::vector<hsize_t> &dims,
                      const std::vector<std::string> &values, size_t size,
                      H5T_str_t pad = H5T_STR_NULLPAD);
    void variableStrings(const char *path, const std::vector<hsize_t> &dims,
                         const std::vector<std::string> &values);

    // A chunked data set that is never written: it takes no room in the file
    // whatever its dimensions, and reads give the fill value. Chunks of one
    // element unless a shape is given.
    void unwritten(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
                   const std::vector<hsize_t> &chunk = {});

    // The same for 16-bit integers with the given chunk shape and fill value,
    // deflated on request, and shuffled before that on request.
    void sparseInt16s(const char *path, const std::vector<hsize_t> &dims,
                      const std::vector<hsize_t> &chunk, qint16 fillValue = 0,
                      bool deflate = false, bool shuffle = false);
    // Stores bytes as the chunk at offset just as given, already filtered
    // (but for the filters whose bits filterMask sets): chunks that no
    // well-behaved writer would make.
    void rawChunk(const char *path, const std::vector<hsize_t> &offset, const QByteArray &bytes,
                  unsigned filterMask = 0);

    // 16-bit integers stored as the creation properties say (layout, chunks,
    // filters) in fileType.
    void int16sWith(const char *path, const std::vector<hsize_t> &dims,
                    const std::vector<qint16> &values, hid_t creation,
                    hid_t fileType = H5T_STD_I16LE);
    // The chunk at offset as stored, filtered.
    QByteArray storedChunk(const char *path, const std::vector<hsize_t> &offset);
    // Where the data of a contiguous data set begin in the file.
    haddr_t dataAddress(const char *path);
    void unlink(const char *path);

    // Rows of 16-bit integers that grow along their last dimension as an
    // acquisition appends its scans: created empty, in chunks of rows x
    // chunkScans, then extended by each appendInt16s, whose values are rows of
    // equal length one after the other.
    void growingInt16s(const char *path, hsize_t rows, hsize_t chunkScans, bool deflate);
    void appendInt16s(const char *path, const std::vector<qint16> &values);

    // Writes values into a block of an existing data set of 16-bit integers;
    // of a chunked one, only the chunks that the block touches get room.
    void int16Block(const char *path, const std::vector<hsize_t> &offset,
                    const std::vector<hsize_t> &count, const std::vector<qint16> &values);

    // Doubles whose raw data are kept outside the file and never written:
    // in an external raw file, or mapped from a data set of another HDF5 file.
    // Neither other file needs to exist.
    void externalStorage(const char *path, const std::vector<hsize_t> &dims,
                         const QString &rawFile);
    void virtualDataSet(const char *path, const std::vector<hsize_t> &dims,
                        const QString &sourceFile, const char *sourcePath);

    // A link to an object in another file. The library makes none once an
    // Hdf5FileReader exists in the process (the reader removes the link
    // class), so these fixtures are written before any reader is made.
    void externalLink(const char *path, const QString &otherFile, const char *target);
    void softLink(const char *path, const char *target);
    // A second name for an object of this file.
    void hardLink(const char *path, const char *target);

    // Flushes and closes the file; the destructor does it otherwise.
    void close();

private:
    void write(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
               hid_t memType, const void *data, hid_t creation = H5P_DEFAULT);
    // Chunked, never written; unlimited along every dimension unless maximum
    // gives the limits.
    void createUnlimited(const char *path, const std::vector<hsize_t> &dims, hid_t fileType,
                         hid_t creation, const std::vector<hsize_t> &maximum = {});

    hid_t file = -1;
};

#endif
