#ifndef BOUNDEDDEFLATE_H
#define BOUNDEDDEFLATE_H

#include <QString>

// The deflate filter, replaced for the whole process by one that inflates a
// chunk to exactly its declared size and fails otherwise: a few kilobytes
// that inflate to a gigabyte fail their read instead of filling memory, and
// a chunk that inflates short fails instead of being filled up from stale
// memory. Well-formed chunks decode to the same bytes as with the library's
// filter.
namespace BoundedDeflate {

// Once at start-up, by programs that convert untrusted files. False where
// the library does not let its filter be replaced: a zip bomb then meets
// only the worker's memory cap.
bool install();

// The declared size of the chunks read next, set before each read (the
// library is used by one thread at a time).
void expectChunkBytes(qint64 bytes);

// Why this thread's last chunk was refused, for the failure text of the read
// that the refusal failed; empty when none was. Cleared by the call.
QString takeDamage();

} // namespace BoundedDeflate

#endif
