#pragma once

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// A figure for the table; "-" when it could not be taken.
inline QString Num(double v, int decimals = 1)
{
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', decimals);
}

// Median and 95th percentile of repeated measurements, and the rows the
// benchmark command gathers into its table.
struct Stats {
    double median = NAN;
    double p95 = NAN;
};

inline Stats StatsOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const size_t p95 = std::min(n - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1);
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v[p95]};
}

inline void Row(const QStringList &fields)
{
    std::printf("row\t%s\n", qPrintable(fields.join(QLatin1Char('\t'))));
    std::fflush(stdout);
}
