#include "bench/stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/panic.hpp"

namespace zolt::test {

namespace {

void assert_not_empty(std::span<const double> s) {
  if (s.empty()) panic_here("assertion failed: !self.is_empty()");
}

// Maps a double to an integer whose signed order is the IEEE 754 total
// order: flipping the magnitude bits of negative values reverses their
// order, and the sign bit then puts them below the positive ones.
std::int64_t total_order_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  bits ^=
      static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

std::vector<double> sorted_copy(std::span<const double> s) {
  std::vector<double> v(s.begin(), s.end());
  stats::local_sort(v);
  return v;
}

}  // namespace

namespace stats {

// Shewchuk's algorithm: `partials` holds non-overlapping doubles whose exact
// sum is the exact sum of the samples so far, so no low-order bits are lost
// however the magnitudes mix (1e100 + 1 - 1e100 is 1, not 0).
double sum(std::span<const double> s) {
  std::vector<double> partials;
  for (double x : s) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < partials.size(); ++i) {
      double y = partials[i];
      if (std::abs(x) < std::abs(y)) std::swap(x, y);
      const double hi = x + y;
      const double lo = y - (hi - x);
      if (lo != 0.0) partials[j++] = lo;
      x = hi;
    }
    if (j == partials.size()) {
      partials.push_back(x);
    } else {
      partials[j] = x;
      partials.resize(j + 1);
    }
  }
  double total = 0.0;
  for (double p : partials) total += p;
  return total;
}

// fmin/fmax drop a NaN operand, so a NaN wins only when every sample is one.
double min(std::span<const double> s) {
  assert_not_empty(s);
  double m = s.front();
  for (double x : s) m = std::fmin(m, x);
  return m;
}

double max(std::span<const double> s) {
  assert_not_empty(s);
  double m = s.front();
  for (double x : s) m = std::fmax(m, x);
  return m;
}

double mean(std::span<const double> s) {
  assert_not_empty(s);
  return sum(s) / static_cast<double>(s.size());
}

double median(std::span<const double> s) { return percentile(s, 50.0); }

// The sample variance (n - 1): benchmark samples estimate an unknown
// distribution rather than describe a whole population.
double var(std::span<const double> s) {
  if (s.size() < 2) return 0.0;
  const double m = mean(s);
  double v = 0.0;
  for (double x : s) {
    const double d = x - m;
    v += d * d;
  }
  return v / static_cast<double>(s.size() - 1);
}

double std_dev(std::span<const double> s) { return std::sqrt(var(s)); }

double std_dev_pct(std::span<const double> s) {
  return (std_dev(s) / mean(s)) * 100.0;
}

// Scaled by 1.4826 so that, for normally distributed samples, it estimates
// the standard deviation while ignoring outliers.
double median_abs_dev(std::span<const double> s) {
  const double med = median(s);
  std::vector<double> devs;
  devs.reserve(s.size());
  for (double x : s) devs.push_back(std::abs(med - x));
  return median(devs) * 1.4826;
}

double median_abs_dev_pct(std::span<const double> s) {
  return (median_abs_dev(s) / median(s)) * 100.0;
}

double percentile(std::span<const double> s, double pct) {
  return percentile_of_sorted(sorted_copy(s), pct);
}

std::array<double, 3> quartiles(std::span<const double> s) {
  const std::vector<double> v = sorted_copy(s);
  return {percentile_of_sorted(v, 25.0), percentile_of_sorted(v, 50.0),
          percentile_of_sorted(v, 75.0)};
}

double iqr(std::span<const double> s) {
  const std::array<double, 3> q = quartiles(s);
  return q[2] - q[0];
}

// Stable, so equal samples keep their order, and total, so NaNs and signed
// zeros have a fixed place instead of breaking the comparison.
void local_sort(std::span<double> values) {
  std::stable_sort(values.begin(), values.end(), [](double a, double b) {
    return total_order_key(a) < total_order_key(b);
  });
}

double percentile_of_sorted(std::span<const double> sorted_samples,
                            double pct) {
  if (sorted_samples.size() == 1) return sorted_samples.front();
  if (sorted_samples.empty()) {
    panic_here("assertion failed: !sorted_samples.is_empty()");
  }
  if (!(pct >= 0.0)) panic_here("assertion failed: zero <= pct");
  if (pct > 100.0) panic_here("assertion failed: pct <= hundred");
  if (pct == 100.0) return sorted_samples.back();
  const double rank =
      (pct / 100.0) * static_cast<double>(sorted_samples.size() - 1);
  const double lrank = std::floor(rank);
  const auto i = static_cast<std::size_t>(lrank);
  const double lo = sorted_samples[i];
  const double hi = sorted_samples[i + 1];
  return lo + (hi - lo) * (rank - lrank);
}

}  // namespace stats

Summary make_summary(std::span<const double> samples) {
  assert_not_empty(samples);
  const std::array<double, 3> q = stats::quartiles(samples);
  return Summary{
      .sum = stats::sum(samples),
      .min = stats::min(samples),
      .max = stats::max(samples),
      .mean = stats::mean(samples),
      .median = stats::median(samples),
      .var = stats::var(samples),
      .std_dev = stats::std_dev(samples),
      .std_dev_pct = stats::std_dev_pct(samples),
      .median_abs_dev = stats::median_abs_dev(samples),
      .median_abs_dev_pct = stats::median_abs_dev_pct(samples),
      .quartiles = {q[0], q[1], q[2]},
      .iqr = stats::iqr(samples),
  };
}

}  // namespace zolt::test
