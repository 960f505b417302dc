#include "core/run_bench.hpp"

#include <memory>
#include <utility>

#include "core/test_context.hpp"
#include "platform/capture.hpp"
#include "platform/panic.hpp"

namespace zolt::test {

namespace {

// Benchmark functions are entered through this frame, never inlined and
// not a tail call, so a short backtrace can stop at it as it stops at the
// frame that enters a test body.
template <class F>
[[gnu::noinline]] const Summary* begin_short_backtrace(F& f, Bencher& b) {
  f(b);
  const Summary* s = b.summary();
  asm volatile("" ::: "memory");
  return s;
}

template <class F>
void benchmark_impl(TestId id, TestDesc desc,
                    const Sender<TestOutcome>& sender, bool nocapture, F& f) {
  Bencher b(BencherMode::Auto);
  auto data = std::make_shared<CaptureBuffer>();
  CaptureHandle previous;
  if (!nocapture) previous = set_output_capture(data);

  // A benchmark's checks, skip and threads count as a test's do. An
  // exception is reported into the capture like a panic at the benchmark's
  // declaration.
  const auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  const Summary* measured = nullptr;
  const BodyEnd end = run_body(
      [&] { measured = begin_short_backtrace(f, b); }, desc, *context);
  // Benchmarks run on the scheduler's thread, which has no capture of its
  // own; putting back what was there keeps a caller's capture intact.
  if (!nocapture) set_output_capture(std::move(previous));

  TestResult result;
  if (end.failed || end.panic) {
    result.value = TestResult::Failed{};
  } else if (end.skip_reason) {
    result.value = TestResult::Ignored{};
    desc.ignore_message = end.skip_reason;
  } else {
    result.value = TestResult::Bench{bench_samples(measured, b.bytes)};
  }

  CompletedTest done{id, std::move(desc), std::move(result), std::nullopt,
                     data->copy()};
  if (!sender.send(std::move(done))) {
    panic_here("benchmark result not delivered: the result channel is closed");
  }
}

}  // namespace

void benchmark(TestId id, TestDesc desc, const Sender<TestOutcome>& sender,
               bool nocapture, void (*f)(Bencher&)) {
  benchmark_impl(id, std::move(desc), sender, nocapture, f);
}

void benchmark(TestId id, TestDesc desc, const Sender<TestOutcome>& sender,
               bool nocapture, BenchFn& f) {
  benchmark_impl(id, std::move(desc), sender, nocapture, f);
}

}  // namespace zolt::test
