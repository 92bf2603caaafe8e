#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

#include <QFile>
#include <QVector>

#include <sys/resource.h>

#include <algorithm>

// The times of one phase over the rounds of a benchmark.
struct BenchFigures
{
    QVector<double> times;
    void add(double seconds) { times.append(seconds); }
    double best() const { return *std::min_element(times.begin(), times.end()); }
    double median() const
    {
        QVector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const int n = sorted.size();
        return n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
    }
};

// The process's own high-water mark: ru_maxrss would also count the pages
// the parent had when it forked this child.
inline double peakResidentMegabytes()
{
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

#endif
