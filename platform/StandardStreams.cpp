#include "platform/StandardStreams.h"

#include <QtGlobal>

#if defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace StandardStreams {

void passBytesUnchanged()
{
    for (std::FILE *stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
}

} // namespace StandardStreams

#else

namespace StandardStreams {

void passBytesUnchanged()
{
}

} // namespace StandardStreams

#endif
