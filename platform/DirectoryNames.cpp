/*
 * Reads a folder's raw entries and picks out those whose bytes change in a round trip through
 * QFile; the fallback build lists nothing.
 */
#include "platform/DirectoryNames.h"

#include <QFile>

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)
#include <dirent.h>
#endif

namespace DirectoryNames {

#if defined(Q_OS_UNIX) && !defined(STELVAR_PLATFORM_FALLBACK)

QStringList undecodable(const QString &folder)
{
    QStringList names;
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        const QString decoded = QFile::decodeName(name);
        // In a UTF-8 locale a lone byte 0xFF decodes to U+FFFD, which encodes to three other
        // bytes, so the comparison fails.
        if (QFile::encodeName(decoded) != name)
            names.append(decoded);
    }
    closedir(dir);
    return names;
}

#else

QStringList undecodable(const QString &)
{
    return QStringList();
}

#endif

} // namespace DirectoryNames
