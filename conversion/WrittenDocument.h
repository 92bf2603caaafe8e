#ifndef WRITTENDOCUMENT_H
#define WRITTENDOCUMENT_H

#include <QString>

#include <functional>

// A document that another process wrote, judged by its own bytes before it
// is given its name.
namespace WrittenDocument {

// Reads length bytes at offset into into; false when they are not all there.
using Reader = std::function<bool(qint64 offset, char *into, int length)>;

// What is wrong with a document of size bytes that its header does not
// describe (trailing bytes, too few, or fields no writer gives), in words
// that follow "the conversion worker "; empty for one that is exactly what
// its header says.
QString problem(qint64 size, const Reader &read);

} // namespace WrittenDocument

#endif
