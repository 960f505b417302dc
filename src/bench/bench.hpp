// Running benchmark functions: measured (--bench) or once as a test, and the
// text form of a benchmark result.
#ifndef ZOLT_BENCH_BENCH_HPP_
#define ZOLT_BENCH_BENCH_HPP_

#include <string>

#include "bench/samples.hpp"
#include "core/test_result.hpp"
#include "platform/channel.hpp"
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

// Measures `f` for test `desc` on the calling thread and sends exactly one
// CompletedTest on `sender`.
void benchmark(TestId id, TestDesc desc, const Sender<CompletedTest>& sender,
               bool nocapture, void (*f)(Bencher&));
void benchmark(TestId id, TestDesc desc, const Sender<CompletedTest>& sender,
               bool nocapture, BenchFn& f);

// Runs `f` once with a Bencher in single mode; a panic propagates.
void run_once(void (*f)(Bencher&));
void run_once(BenchFn& f);

// "  1,234,567.89 ns/iter (+/- 1,000.00)", then " = N MB/s" when known.
std::string fmt_bench_samples(const BenchSamples& bs);
// A non-negative double with `sep` every three digits and two decimals.
std::string fmt_thousands_sep(double n, char sep);

}  // namespace zolt::test

#endif  // ZOLT_BENCH_BENCH_HPP_
