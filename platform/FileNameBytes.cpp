/*
 * Each build compiles one matching pair, UTF-8 or QFile's file-name encoding; changing one
 * function alone would break names written by the other.
 */
#include "platform/FileNameBytes.h"

#include <QFile>

namespace FileNameBytes {

#if defined(Q_OS_WIN) && !defined(STELVAR_PLATFORM_FALLBACK)

QByteArray encode(const QString &path)
{
    return path.toUtf8();
}

QString decode(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

#else

QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

QString decode(const QByteArray &bytes)
{
    return QFile::decodeName(bytes);
}

#endif

} // namespace FileNameBytes
