#include "platform/StandardStreams.h"

#include <QtGlobal>

#if defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace StandardStreams {

namespace {
UINT consoleCodePage = 0;

void restoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePage);
}
}

void passBytesUnchanged()
{
    for (std::FILE *stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
}

// The console's code page outlives the program: the next one in it gets
// its own back.
void showUtf8InConsole()
{
    consoleCodePage = GetConsoleOutputCP();
    // 0: no console.
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreConsoleCodePage);
}

} // namespace StandardStreams

#else

namespace StandardStreams {

void passBytesUnchanged()
{
}

void showUtf8InConsole()
{
}

} // namespace StandardStreams

#endif
