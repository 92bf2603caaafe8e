#ifndef STANDARDSTREAMS_H
#define STANDARDSTREAMS_H

#include <QByteArray>

#include <cstdio>

// The process's standard input, output and error.
namespace StandardStreams {

// From now on they pass bytes unchanged, as on Linux: on Windows they start
// in text mode, which writes every line feed as CR LF and reads a Ctrl+Z as
// the end. Does nothing elsewhere.
void passBytesUnchanged();

// A program without a console of its own (the window, on Windows) writes
// to the console of the program that started it, when its standard output
// and error lead nowhere. Does nothing elsewhere.
void useParentConsole();

// Writes UTF-8 text after what the stream holds, in one piece where the
// system takes one. A Windows console gets it as UTF-16, which it shows
// whatever its code page (the C runtime would write it a byte at a time).
// Elsewhere it goes through the stream, which the caller flushes.
void write(std::FILE *stream, const QByteArray &text);

// Whether the stream is shown on a terminal or console, not written to a
// file or pipe.
bool isTerminal(std::FILE *stream);

// Whether the terminal showing the stream takes escape sequences, such as
// the one that erases the rest of a line: on Windows, a console that its
// owner has put in virtual-terminal mode (Windows Terminal does).
bool takesEscapeSequences(std::FILE *stream);

} // namespace StandardStreams

#endif
