#include "MachineKind.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <thread>

namespace {

const QString hypervisorMark = QStringLiteral("Hypervisor detected: ");

// The kernel log's messages in order, and whether they reach back to boot
// (a log that wrapped may have lost the line). Empty when unreadable.
struct KernelLog
{
    QStringList messages;
    bool fromBoot = false;
};

// Each read of /dev/kmsg gives one record, "level,sequence,time,flags;text".
KernelLog readKmsg()
{
    KernelLog log;
    const int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return log;
    char record[8192];
    for (;;) {
        const ssize_t n = read(fd, record, sizeof record);
        if (n < 0 && errno == EPIPE)
            continue;  // overwritten while read: the next record follows
        if (n <= 0)
            break;
        const QString text = QString::fromUtf8(record, int(n));
        const int fields = text.indexOf(';');
        if (log.messages.isEmpty())
            log.fromBoot = text.section(',', 1, 1) == QLatin1String("0");
        log.messages.append(text.mid(fields + 1).section('\n', 0, 0));
    }
    close(fd);
    return log;
}

// dmesg prints "[    0.000000] text"; the log reaches back to boot when its
// first line is stamped 0.
KernelLog runDmesg()
{
    KernelLog log;
    QProcess dmesg;
    dmesg.start(QStringLiteral("dmesg"), QStringList());
    if (!dmesg.waitForFinished(5000) || dmesg.exitStatus() != QProcess::NormalExit || dmesg.exitCode() != 0)
        return log;
    for (const QString &line : QString::fromUtf8(dmesg.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const int stamp = line.indexOf(']');
        if (log.messages.isEmpty())
            log.fromBoot = line.mid(1, stamp - 1).trimmed().toDouble() == 0.0;
        log.messages.append(line.mid(stamp + 1).trimmed());
    }
    return log;
}

QString hypervisorOf(const KernelLog &log)
{
    for (const QString &message : log.messages) {
        const int at = message.indexOf(hypervisorMark);
        if (at >= 0)
            return message.mid(at + hypervisorMark.size()).trimmed();
    }
    return log.fromBoot ? QStringLiteral("none") : QStringLiteral("unknown");
}

}

MachineKind MachineKind::probe()
{
    MachineKind machine;
    KernelLog log = readKmsg();
    if (log.messages.isEmpty())
        log = runDmesg();
    machine.hypervisor = hypervisorOf(log);
    utsname names {};
    machine.kernel = uname(&names) == 0 ? QString::fromUtf8(names.release) : QStringLiteral("unknown");
    machine.cores = int(std::thread::hardware_concurrency());
    return machine;
}

QString MachineKind::describe() const
{
    return QStringLiteral("machine: hypervisor %1, kernel %2, %3 cores").arg(hypervisor, kernel).arg(cores);
}
