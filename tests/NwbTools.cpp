/*
 * Runs outside programs with the tools' Python sources on the path, reporting failure as text, and
 * hashes files.
 */
#include "NwbTools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace NwbTools {

QString folder()
{
    return QStringLiteral(STELVAR_NWB_TOOLS_DIR);
}

QString run(const QString &program, const QStringList &arguments)
{
    // Merging the channels puts error messages into the returned output. Bytecode writing is off
    // so that a run leaves the tools' folder unchanged.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONPATH", folder() + "/python");
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits five minutes at most; a program that cannot be started ends here too.
    if (!process.waitForFinished(300000))
        return program + " did not finish";
    const QString output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? QString() : output;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

}
