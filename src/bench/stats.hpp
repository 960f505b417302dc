// Statistics of a non-empty sample set. Every operation leaves its input
// alone; those that need order sort a private copy by the total order of
// doubles (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < NaN).
#ifndef ZOLT_BENCH_STATS_HPP_
#define ZOLT_BENCH_STATS_HPP_

#include <array>
#include <span>
#include <vector>

#include "zolt/test/bench.hpp"

namespace zolt::test {

namespace stats {
// Exact sum (Shewchuk's partials), correctly rounded at the end.
double sum(std::span<const double> s);
double min(std::span<const double> s);
double max(std::span<const double> s);
double mean(std::span<const double> s);
double median(std::span<const double> s);
double var(std::span<const double> s);
double std_dev(std::span<const double> s);
double std_dev_pct(std::span<const double> s);
double median_abs_dev(std::span<const double> s);
double median_abs_dev_pct(std::span<const double> s);
double percentile(std::span<const double> s, double pct);
std::array<double, 3> quartiles(std::span<const double> s);
double iqr(std::span<const double> s);

void local_sort(std::span<double> values);
double percentile_of_sorted(std::span<const double> sorted_samples,
                            double pct);
}  // namespace stats

Summary make_summary(std::span<const double> samples);

}  // namespace zolt::test

#endif  // ZOLT_BENCH_STATS_HPP_
