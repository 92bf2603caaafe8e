/*
 * Tells a console from a file or pipe by asking the system about the handle behind a C stream, and
 * writes accordingly. On Windows the console mode decides: where it can be read, text goes to the
 * console as UTF-16, otherwise as bytes through the stream. Attaching to the parent's console sets
 * only the process's standard handles, which the handle lookup falls back to, so later writes
 * reach that console. Elsewhere text passes through the C stream.
 */
#include "platform/StandardStreams.h"

#include <QtGlobal>

#if defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <QString>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace StandardStreams {

namespace {

bool isValid(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A window program's streams start without a handle when it was given none;
// its standard handles may have been set since.
HANDLE handleOf(std::FILE *stream)
{
    const int descriptor = _fileno(stream);
    const auto handle = descriptor >= 0 ? HANDLE(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    // The C runtime answers -2 for a descriptor that has no system stream behind it, which the
    // general check would let pass.
    if (isValid(handle) && handle != HANDLE(-2))
        return handle;
    if (stream == stdout)
        return GetStdHandle(STD_OUTPUT_HANDLE);
    if (stream == stderr)
        return GetStdHandle(STD_ERROR_HANDLE);
    return INVALID_HANDLE_VALUE;
}

bool consoleMode(std::FILE *stream, DWORD &mode)
{
    // Reading the mode fails for files, pipes and invalid handles, so success itself shows that
    // the stream is a console.
    return GetConsoleMode(handleOf(stream), &mode);
}

} // namespace

void passBytesUnchanged()
{
    for (std::FILE *stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
}

void useParentConsole()
{
    // Noted before attaching, so that only a stream that led nowhere is changed: one redirected to
    // a file keeps its handle.
    const bool outputLeadsNowhere = !isValid(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errorLeadsNowhere = !isValid(GetStdHandle(STD_ERROR_HANDLE));
    if (!(outputLeadsNowhere || errorLeadsNowhere) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // Read access is needed as well, since the console mode is read through this handle. It stays
    // open as the process's standard handle.
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (outputLeadsNowhere)
        SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (errorLeadsNowhere)
        SetStdHandle(STD_ERROR_HANDLE, console);
}

void write(std::FILE *stream, const QByteArray &text)
{
    DWORD mode = 0;
    if (!consoleMode(stream, mode)) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stream);
        return;
    }
    // The console call bypasses the stream's buffer; without the flush, earlier text would appear
    // after this one.
    std::fflush(stream);
    const QString wide = QString::fromUtf8(text);
    auto characters = reinterpret_cast<const wchar_t *>(wide.utf16());
    // Counts UTF-16 units, not bytes: "é" is two bytes in the input and one unit here.
    DWORD left = DWORD(wide.size());
    DWORD written = 0;
    // The console may take only part of the text, so the rest is offered again. An error, or a
    // call that takes nothing, ends the loop.
    while (left > 0 && WriteConsoleW(handleOf(stream), characters, left, &written, nullptr) && written > 0) {
        characters += written;
        left -= written;
    }
}

bool isTerminal(std::FILE *stream)
{
    DWORD mode = 0;
    return consoleMode(stream, mode);
}

// Only where the console was put in the mode already: a console may accept
// the mode and still show the sequences as text (Wine's does).
bool takesEscapeSequences(std::FILE *stream)
{
    DWORD mode = 0;
    return consoleMode(stream, mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace StandardStreams

#else

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <unistd.h>
#endif

namespace StandardStreams {

void passBytesUnchanged()
{
}

void useParentConsole()
{
}

void write(std::FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
}

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

// Every terminal in use takes the erase sequences.
bool isTerminal(std::FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

#else

bool isTerminal(std::FILE *)
{
    return false;
}

#endif

bool takesEscapeSequences(std::FILE *stream)
{
    return isTerminal(stream);
}

} // namespace StandardStreams

#endif
