// The measured result of a benchmark.
#ifndef ZOLT_BENCH_SAMPLES_HPP_
#define ZOLT_BENCH_SAMPLES_HPP_

#include <cstdint>

#include "zolt/test/bench.hpp"

namespace zolt::test {

struct BenchSamples {
  Summary ns_iter_summary;      // nanoseconds per iteration
  std::uint64_t mb_per_sec = 0;  // 10^6 bytes per second; 0 when unknown
  bool operator==(const BenchSamples&) const = default;
};

}  // namespace zolt::test

#endif  // ZOLT_BENCH_SAMPLES_HPP_
