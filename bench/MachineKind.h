#ifndef MACHINEKIND_H
#define MACHINEKIND_H

#include <QString>

// What a figure was measured on: the kind of guest, the kernel and the cores.
// Page faults and forks cost several times as much on a guest whose
// hypervisor emulates its page tables, so a figure means little without it.
struct MachineKind
{
    // The kernel log's "Hypervisor detected: X" as X; "none" when the log is
    // readable from boot on and says no such thing; "unknown" when it is not.
    QString hypervisor;
    QString kernel;
    int cores = 0;

    static MachineKind probe();
    // One line to print beside the figures.
    QString describe() const;
};

#endif
