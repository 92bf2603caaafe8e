#ifndef HDF5OUTPUT_H
#define HDF5OUTPUT_H

// The few HDF5 writes an NWB file is made of, for the writer's sources only:
// no header a front end sees includes this one, so HDF5 stays out of them.
// Every object is made without its times, so that a file's bytes depend on
// its content alone; a call the library refuses throws Hdf5Output::Failure.

#include <hdf5.h>

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace Hdf5Output {

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Throws when result is negative, naming what was being done.
hid_t check(hid_t result, const char *what);

// An identifier closed with the call that fits it when it goes.
class Handle
{
public:
    Handle() = default;
    explicit Handle(hid_t id) : id(id) {}
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : id(other.id) { other.id = -1; }
    Handle &operator=(Handle &&other) noexcept;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    hid_t get() const { return id; }
    operator hid_t() const { return id; }
    void reset();

private:
    hid_t id = -1;
};

enum class Text { Utf8, Ascii };

Handle textType(Text kind = Text::Utf8);
// Object creation lists without times.
Handle groupList();
Handle datasetList();

Handle createGroup(hid_t parent, const QString &name);
void addText(hid_t object, const char *name, const QString &value);
void addTexts(hid_t object, const char *name, const QStringList &values);
void addDouble(hid_t object, const char *name, double value);
void addReference(hid_t object, const char *name, hid_t file, const char *path);

void writeText(hid_t parent, const QString &name, const QString &value, Text kind = Text::Utf8);
void writeTexts(hid_t parent, const QString &name, const QStringList &values, Text kind = Text::Utf8);
Handle writeScalar(hid_t parent, const QString &name, double value);
// A small one-dimensional dataset of type, stored whole.
Handle writeArray(hid_t parent, const QString &name, hid_t type, const void *values, hsize_t count);

} // namespace Hdf5Output

#endif
