/*
 * Runs small functions through benchmark() and checks the result it sends: samples, throughput,
 * failures and captured output. run_benchmark() carries each case: it opens a channel, runs the
 * function to its end and takes the single result from the queue, which samples_of() and
 * captured() then read. A case that needs a figure puts a summary into the Bencher itself, so the
 * expected values depend on no clock.
 */
#include "core/run_bench.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <zolt/test.hpp>

#include "platform/capture.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace zolt::test::run_bench_tests {

namespace {

// min and max equal the median, so the summary describes samples without any spread.
Summary summary_with_median(double median) {
  Summary s;
  s.median = median;
  s.min = median;
  s.max = median;
  return s;
}

TestDesc bench_desc() {
  TestDesc d;
  d.name = TestName::static_name("benches::sample");
  return d;
}

// Runs `f` as a measured benchmark; the benchmark sends before it returns,
// so whatever it sent is already queued.
CompletedTest run_benchmark(BenchFn f, bool nocapture = false) {
  auto [sender, receiver] = channel<TestOutcome>();
  benchmark(TestId{7}, bench_desc(), sender, nocapture, f);
  // A deadline of now takes what is already queued instead of waiting, so a missing result fails
  // at once rather than hanging the test.
  auto first = receiver.recv_deadline(Instant::now());
  ZOLT_ASSERT(std::holds_alternative<TestOutcome>(first), "one result sent");
  ZOLT_ASSERT(std::holds_alternative<RecvTimeout>(
                  receiver.recv_deadline(Instant::now())),
              "only one result sent");
  return std::get<TestOutcome>(std::move(first)).take();
}

// Returns null unless the result is a Bench. The pointer leads into `done`, so it must not outlive
// it.
const BenchSamples* samples_of(const CompletedTest& done) {
  const auto* bench = std::get_if<TestResult::Bench>(&done.result.value);
  return bench != nullptr ? &bench->samples : nullptr;
}

std::string captured(const CompletedTest& done) {
  return std::string(done.stdout.begin(), done.stdout.end());
}

}  // namespace

ZOLT_TEST(unmeasured_benchmark_reports_a_zero_sample) {
  // The function never touches its Bencher, so there is no summary to report and zeros have to
  // stand in.
  const CompletedTest done = run_benchmark([](Bencher&) {});
  ZOLT_ASSERT_EQ(done.id.value, 7u);
  ZOLT_ASSERT_EQ(done.desc.name.as_slice(), "benches::sample");
  ZOLT_ASSERT(!done.exec_time.has_value());
  const BenchSamples* bs = samples_of(done);
  ZOLT_ASSERT(bs != nullptr, "a Bench result");
  ZOLT_ASSERT_EQ(bs->ns_iter_summary.median, 0.0);
  ZOLT_ASSERT_EQ(bs->ns_iter_summary.sum, 0.0);
  ZOLT_ASSERT_EQ(bs->mb_per_sec, 0u);
  ZOLT_ASSERT_EQ(fmt_bench_samples(*bs), "          0.00 ns/iter (+/- 0.00)");
}

ZOLT_TEST(throughput_from_bytes_and_median) {
  struct Case {
    const char* what;
    std::uint64_t bytes;
    double median;
    std::uint64_t mb_per_sec;
  };
  // The figure is bytes * 1000 / ns, with the median cut to a whole number and raised to at least
  // 1. So 1024 bytes in 2048.9 ns give 1024000 / 2048 = 500, and 1000 bytes in 0.4 ns give 1000000
  // / 1.
  const Case cases[] = {
      {"1024 bytes in 2048 ns", 1024, 2048, 500},
      {"fraction dropped", 1024, 2048.9, 500},
      {"under a nanosecond counts as one", 1000, 0.4, 1000000},
      {"NaN counts as one", 1000, std::numeric_limits<double>::quiet_NaN(),
       1000000},
      {"beyond 64 bits saturates", 1000, 1e30, 0},
      // bytes times 1000 needs more than 64 bits (wrapped round it is 0).
      {"a wide product", std::uint64_t{1} << 63, 2048, 4503599627370496000u},
      {"a throughput beyond 64 bits saturates",
       std::numeric_limits<std::uint64_t>::max(), 1,
       std::numeric_limits<std::uint64_t>::max()},
      {"no bytes, no figure", 0, 2048, 0},
  };
  for (const Case& c : cases) {
    const CompletedTest done = run_benchmark([&c](Bencher& b) {
      b.bytes = c.bytes;
      detail::BencherAccess::set_summary(b, summary_with_median(c.median));
    });
    const BenchSamples* bs = samples_of(done);
    ZOLT_ASSERT(bs != nullptr, c.what);
    // The summary check that follows lets a NaN median through, since NaN never equals itself.
    ZOLT_ASSERT_EQ(bs->mb_per_sec, c.mb_per_sec, c.what);
    // The summary travels as the function left it.
    ZOLT_ASSERT(std::isnan(c.median) ||
                    bs->ns_iter_summary == summary_with_median(c.median),
                c.what);
  }
}

ZOLT_TEST(failing_benchmark_is_failed_without_its_message) {
  const CompletedTest panicked = run_benchmark([](Bencher&) {
    write_captured_or_stderr("before the failure\n");
    zolt::test::panic("the benchmark broke");
  });
  // Failed carries no text. What the benchmark wrote comes first in the capture, so the next check
  // looks at the start alone.
  ZOLT_ASSERT(panicked.result == TestResult{TestResult::Failed{}});
  ZOLT_ASSERT(captured(panicked).starts_with("before the failure\n"),
              "what it printed is kept");

  const CompletedTest threw =
      run_benchmark([](Bencher&) { throw std::runtime_error("not a panic"); });
  ZOLT_ASSERT(threw.result == TestResult{TestResult::Failed{}});
}

ZOLT_TEST(capture_is_the_benchmarks_own_and_is_put_back) {
  // The capture in force for this test. benchmark() has to leave the same one in place, whether or
  // not it sets up its own.
  const CaptureHandle outer = current_output_capture();
  const CompletedTest done =
      run_benchmark([](Bencher&) { write_captured_or_stderr("inside"); });
  ZOLT_ASSERT_EQ(captured(done), "inside");
  ZOLT_ASSERT_EQ(current_output_capture(), outer);

  // Without capture the output goes wherever it went before (here: this
  // test's capture) and the result carries none.
  const CompletedTest uncaptured = run_benchmark(
      [](Bencher&) { write_captured_or_stderr("not the benchmark's\n"); },
      /*nocapture=*/true);
  ZOLT_ASSERT(uncaptured.stdout.empty());
  ZOLT_ASSERT_EQ(current_output_capture(), outer);
}

}  // namespace zolt::test::run_bench_tests
