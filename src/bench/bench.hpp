// Benchmark functions: run once as a test, the result of a measured run, and
// the text form of that result.
#ifndef ZOLT_BENCH_BENCH_HPP_
#define ZOLT_BENCH_BENCH_HPP_

#include <cstdint>
#include <string>

#include "bench/samples.hpp"
#include "zolt/test/bench.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

using BenchFn = detail::UniqueFunction<void(Bencher&)>;

namespace detail {
struct BencherAccess {
  static void set_summary(Bencher& b, const Summary& s) noexcept {
    b.set_summary(s);
  }
};
}  // namespace detail

// The result of a benchmark function that left the summary `measured` (null:
// it never measured) and processes `bytes` per iteration: the summary, and
// the throughput when `bytes` is known.
BenchSamples bench_samples(const Summary* measured, std::uint64_t bytes);

// Runs `f` once with a Bencher in single mode; a panic propagates.
void run_once(void (*f)(Bencher&));
void run_once(BenchFn& f);

// "  1,234,567.89 ns/iter (+/- 1,000.00)", then " = N MB/s" when known.
std::string fmt_bench_samples(const BenchSamples& bs);
// A non-negative double with `sep` every three digits and two decimals.
std::string fmt_thousands_sep(double n, char sep);

}  // namespace zolt::test

#endif  // ZOLT_BENCH_BENCH_HPP_
