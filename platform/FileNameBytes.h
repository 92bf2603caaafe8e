#ifndef FILENAMEBYTES_H
#define FILENAMEBYTES_H

#include <QByteArray>
#include <QString>

// File names as bytes, as file lists and batches carry them: on Windows
// UTF-8, since its names are Unicode and its code page may hold only some of
// them; elsewhere the system's own bytes (QFile::encodeName).
namespace FileNameBytes {

QByteArray encode(const QString &path);
QString decode(const QByteArray &bytes);

} // namespace FileNameBytes

#endif
