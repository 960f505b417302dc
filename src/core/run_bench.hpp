// Measuring a benchmark as one of a run's tests (--bench): on the calling
// thread, with its output captured and its checks, skip and threads counted
// as a test's are, its result sent as a test's is.
#ifndef ZOLT_CORE_RUN_BENCH_HPP_
#define ZOLT_CORE_RUN_BENCH_HPP_

#include "bench/bench.hpp"
#include "core/test_result.hpp"
#include "platform/channel.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Measures `f` for test `desc` on the calling thread and sends exactly one
// CompletedTest on `sender`.
void benchmark(TestId id, TestDesc desc, const Sender<TestOutcome>& sender,
               bool nocapture, void (*f)(Bencher&));
void benchmark(TestId id, TestDesc desc, const Sender<TestOutcome>& sender,
               bool nocapture, BenchFn& f);

}  // namespace zolt::test

#endif  // ZOLT_CORE_RUN_BENCH_HPP_
