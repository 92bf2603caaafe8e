#ifndef NWBTOOLS_H
#define NWBTOOLS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The field's NWB validator, checker and reader, for tests: a program run
// with their sources on Python's path.
namespace NwbTools {

// Where they are; the tests that need them skip where they are not.
QString folder();
// Empty when program ran and ended well; else its output.
QString run(const QString &program, const QStringList &arguments);
// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray digest(const QString &path);

}

#endif
