#ifndef STANDARDSTREAMS_H
#define STANDARDSTREAMS_H

// The process's standard input, output and error.
namespace StandardStreams {

// From now on they pass bytes unchanged, as on Linux: on Windows they start
// in text mode, which writes every line feed as CR LF and reads a Ctrl+Z as
// the end. Does nothing elsewhere.
void passBytesUnchanged();

// Text goes out in UTF-8: a Windows console shows it as such until the
// program ends, not in its own code page. Does nothing elsewhere, where the
// terminal decides.
void showUtf8InConsole();

} // namespace StandardStreams

#endif
