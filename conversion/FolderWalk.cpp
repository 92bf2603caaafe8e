#include "conversion/FolderWalk.h"

#include "platform/DirectoryNames.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

void collectFolder(const QString &folder, QSet<QString> &walked, QStringList &found)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || walked.contains(canonical))
        return;
    walked.insert(canonical);
    const QDir dir(folder);
    // Pipes, devices and dangling links are listed too, so that each fails
    // with a logged reason instead of being skipped silently.
    const QFileInfoList entries =
            dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            QStringList below;
            collectFolder(entry.filePath(), walked, below);
            for (const QString &path : qAsConst(below))
                found.append(entry.fileName() + '/' + path);
        } else if (entry.fileName().endsWith(QLatin1String(".h5"))) {
            found.append(entry.fileName());
        }
    }
    // Listed by their undecodable text, so that each fails with a logged reason.
    for (const QString &name : DirectoryNames::undecodable(folder)) {
        if (name.endsWith(QLatin1String(".h5")))
            found.append(name);
    }
}

}

QStringList FolderWalk::recordingsBelow(const QString &folder)
{
    QSet<QString> walked;
    QStringList found;
    collectFolder(folder, walked, found);
    std::sort(found.begin(), found.end());
    return found;
}
