// Turning what benchmark functions leave in the Bencher into a result, and
// the text form of that result. How Bencher::iter measures is in
// measure.cpp; running a benchmark as one of a run's tests is the core's
// (core/run_bench.cpp).
#include "bench/bench.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "bench/stats.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

// Fraction dropped; NaN and negatives give 0, too large the maximum.
std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(v);
}

// Bytes per nanosecond times 1000. The product is formed in 128 bits: in 64
// it would wrap round for more than about 18 PB per iteration and report a
// small throughput for a huge one; the quotient saturates instead.
std::uint64_t mb_per_sec(std::uint64_t bytes, std::uint64_t ns_iter) {
  __extension__ using U128 = unsigned __int128;
  const U128 mb = U128{bytes} * 1000 / ns_iter;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return mb > max ? max : static_cast<std::uint64_t>(mb);
}

}  // namespace

BenchSamples bench_samples(const Summary* measured, std::uint64_t bytes) {
  if (measured == nullptr) {
    // A function that never measured still gets a line in the report.
    const double zero = 0.0;
    return BenchSamples{make_summary(std::span<const double>(&zero, 1)), 0};
  }
  const std::uint64_t ns_iter =
      std::max<std::uint64_t>(1, saturating_u64(measured->median));
  return BenchSamples{*measured, mb_per_sec(bytes, ns_iter)};
}

void run_once(void (*f)(Bencher&)) {
  Bencher b(BencherMode::Single);
  f(b);
}

void run_once(BenchFn& f) {
  Bencher b(BencherMode::Single);
  f(b);
}

std::string fmt_bench_samples(const BenchSamples& bs) {
  const Summary& s = bs.ns_iter_summary;
  std::string out = pad_left(fmt_thousands_sep(s.median, ','), 14);
  out += " ns/iter (+/- ";
  out += fmt_thousands_sep(s.max - s.min, ',');
  out += ')';
  if (bs.mb_per_sec != 0) {
    out += " = ";
    out += std::to_string(bs.mb_per_sec);
    out += " MB/s";
  }
  return out;
}

// Groups of three digits from 10^9 down; the leading group takes whatever is
// above 10^9 (a benchmark of more than a second per iteration is rare), so
// "1234,567,890,123.00" is intended.
std::string fmt_thousands_sep(double n, char sep) {
  std::string out;
  bool trailing = false;
  for (const int p : {9, 6, 3, 0}) {
    std::uint64_t base = 1;
    for (int i = 0; i < p; ++i) base *= 10;
    const auto fbase = static_cast<double>(base);
    if (p == 0 || trailing || n / fbase >= 1.0) {
      if (p == 0) {
        out +=
            trailing ? format_fixed_zero_padded(n, 6, 2) : format_fixed(n, 2);
      } else {
        const std::uint64_t group = saturating_u64(n) / base;
        out += trailing ? format_zero_padded(group, 3) : std::to_string(group);
        out += sep;
      }
      trailing = true;
    }
    n = std::fmod(n, fbase);
  }
  return out;
}

}  // namespace zolt::test
