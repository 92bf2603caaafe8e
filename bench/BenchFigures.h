#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

#include <QVector>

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

#endif
