/*
 * Checks how benchmarks are run, measured and reported. One group of tests passes a function
 * through benchmark() and inspects the single CompletedTest that arrives on a channel; another
 * drives run_once or a Bencher directly to see how often the body is called and whether a summary
 * results. The rest compare formatted text and metric entries with expected values. Most work with
 * planted summaries, so only the tests in Auto mode depend on real timing.
 */
#include "bench/bench.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>
#include <zolt/test.hpp>

#include "bench/metrics.hpp"
#include "bench/stats.hpp"
#include "platform/capture.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace zolt::test::bench_tests {

namespace {

// Equal minimum and maximum make the printed spread 0; the remaining fields keep their defaults.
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
  auto [sender, receiver] = channel<CompletedTest>();
  benchmark(TestId{7}, bench_desc(), sender, nocapture, f);
  // A deadline of now means the receive doesn't wait, so a benchmark that sent nothing fails at
  // once instead of hanging the test.
  auto first = receiver.recv_deadline(Instant::now());
  ZOLT_ASSERT(std::holds_alternative<CompletedTest>(first), "one result sent");
  ZOLT_ASSERT(std::holds_alternative<RecvTimeout>(
                  receiver.recv_deadline(Instant::now())),
              "only one result sent");
  return std::get<CompletedTest>(std::move(first));
}

// The pointer leads into `done`, which must outlive it; null means the result is of another kind,
// such as Failed.
const BenchSamples* samples_of(const CompletedTest& done) {
  const auto* bench = std::get_if<TestResult::Bench>(&done.result.value);
  return bench != nullptr ? &bench->samples : nullptr;
}

std::string captured(const CompletedTest& done) {
  return std::string(done.stdout.begin(), done.stdout.end());
}

}  // namespace

ZOLT_TEST(thousands_separator_table) {
  struct Case {
    double n;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.00"},
      {0.25, "0.25"},
      {999.5, "999.50"},
      {1000.0, "1,000.00"},
      {1005.5, "1,005.50"},
      {12345.678, "12,345.68"},
      {1000000.5, "1,000,000.50"},
      {1234567.891, "1,234,567.89"},
      {1000000000.0, "1,000,000,000.00"},
      // Above 10^9 the leading group simply grows.
      {1234567890123.0, "1234,567,890,123.00"},
  };
  // The loop variable has to be a reference: the row number comes from its address within the
  // array, which a copy would not have.
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(fmt_thousands_sep(c.n, ','), c.text, row);
  }
}

ZOLT_TEST(bench_samples_text_table) {
  struct Case {
    double median;
    double min;
    double max;
    std::uint64_t mb_per_sec;
    const char* text;
  };
  // The figure is padded on the left to 14 characters. The spread is maximum less minimum, so 2000
  // and 1000 give 1,000.00, and a throughput of 0 leaves out the MB/s part.
  const Case cases[] = {
      {0, 0, 0, 0, "          0.00 ns/iter (+/- 0.00)"},
      {1234567.891, 1000, 2000, 0, "  1,234,567.89 ns/iter (+/- 1,000.00)"},
      {2048, 2000, 2100, 500, "      2,048.00 ns/iter (+/- 100.00) = 500 MB/s"},
      // Wider than the field: never cut.
      {1234567890123.0, 0, 0, 1,
       "1234,567,890,123.00 ns/iter (+/- 0.00) = 1 MB/s"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Summary s = summary_with_median(c.median);
    s.min = c.min;
    s.max = c.max;
    ZOLT_ASSERT_EQ(fmt_bench_samples(BenchSamples{s, c.mb_per_sec}), c.text, row);
  }
}

ZOLT_TEST(unmeasured_benchmark_reports_a_zero_sample) {
  // The body never calls iter, so there is no summary to send; a Bench result with zeros is still
  // expected, not a failure.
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
  // Throughput is bytes times 1000 divided by the median in whole nanoseconds: 1024 * 1000 / 2048
  // = 500. Dropping the fraction matters in the second row, as dividing by 2048.9 would give 499.
  // A median of 0.4 becomes 0 and is raised to 1, which also avoids dividing by zero.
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
  // NaN is unequal even to itself, so the row with a NaN median is excused from the comparison of
  // summaries below.
  for (const Case& c : cases) {
    const CompletedTest done = run_benchmark([&c](Bencher& b) {
      b.bytes = c.bytes;
      // Plants the summary instead of timing anything, which makes the median exact and the
      // expected figure reproducible.
      detail::BencherAccess::set_summary(b, summary_with_median(c.median));
    });
    const BenchSamples* bs = samples_of(done);
    ZOLT_ASSERT(bs != nullptr, c.what);
    ZOLT_ASSERT_EQ(bs->mb_per_sec, c.mb_per_sec, c.what);
    // The summary travels as the function left it.
    ZOLT_ASSERT(std::isnan(c.median) ||
                    bs->ns_iter_summary == summary_with_median(c.median),
                c.what);
  }
}

ZOLT_TEST(failing_benchmark_is_failed_without_its_message) {
  // Failed carries no message, so the panic's text is not looked for in the result. Only the start
  // of the output is compared, leaving room for whatever follows the benchmark's own line.
  const CompletedTest panicked = run_benchmark([](Bencher&) {
    write_captured_or_stderr("before the failure\n");
    zolt::test::panic("the benchmark broke");
  });
  ZOLT_ASSERT(panicked.result == TestResult{TestResult::Failed{}});
  ZOLT_ASSERT(captured(panicked).starts_with("before the failure\n"),
              "what it printed is kept");

  // An ordinary exception must also be turned into a result inside benchmark(); if it escaped,
  // this test would end here.
  const CompletedTest threw =
      run_benchmark([](Bencher&) { throw std::runtime_error("not a panic"); });
  ZOLT_ASSERT(threw.result == TestResult{TestResult::Failed{}});
}

ZOLT_TEST(capture_is_the_benchmarks_own_and_is_put_back) {
  // Remembered so that the handle can be compared after each run: a benchmark that left its own
  // capture installed would swallow the later output of this test.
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

ZOLT_TEST(run_once_calls_the_body_once_without_measuring) {
  // Each variable starts with a value the assertions reject, so the test cannot pass unless the
  // body ran and set them.
  int calls = 0;
  bool measured = true;
  BencherMode mode = BencherMode::Auto;
  BenchFn f = [&](Bencher& b) {
    mode = b.mode();
    b.iter([&] { return ++calls; });
    measured = b.summary() != nullptr;
  };
  run_once(f);
  ZOLT_ASSERT_EQ(calls, 1);
  ZOLT_ASSERT_EQ(mode, BencherMode::Single);
  ZOLT_ASSERT(!measured);
}

ZOLT_TEST(run_once_lets_a_panic_through,
          zolt::test::should_panic("once is enough")) {
  // The unary plus turns the lambda into a plain function pointer. Unlike benchmark(), run_once
  // doesn't convert the panic into a result, so it reaches the test's own should_panic.
  run_once(+[](Bencher&) { zolt::test::panic("once is enough"); });
}

// Takes about half a second: the measuring budget.
ZOLT_TEST(auto_mode_measures_a_positive_median) {
  std::vector<int> data(256, 3);
  std::uint64_t calls = 0;
  Bencher b(BencherMode::Auto);
  const Instant start = Instant::now();
  b.iter([&] {
    ++calls;
    int sum = 0;
    // black_box keeps the optimizer from working out the sum in advance, which could leave nothing
    // to time and a median of 0.
    for (int x : data) sum += black_box(x);
    return sum;
  });
  ZOLT_ASSERT(start.elapsed() < Duration::from_secs(5), "a bounded time");
  const Summary* s = b.summary();
  ZOLT_ASSERT(s != nullptr);
  ZOLT_ASSERT(s->median > 0, std::to_string(s->median));
  // Indexes 0 and 2 are the lower and upper quartiles, so the five figures must rise from minimum
  // to maximum.
  ZOLT_ASSERT(s->min <= s->quartiles[0] && s->quartiles[0] <= s->median &&
                  s->median <= s->quartiles[2] && s->quartiles[2] <= s->max,
              "ordered statistics");
  // Batches of at least a millisecond, and at least five of them.
  ZOLT_ASSERT(static_cast<double>(calls) * s->median >= 5e6,
              std::to_string(calls) + " calls");
}

namespace {
std::uint64_t plain_function_calls = 0;  // only plain_function touches it

int plain_function() {
  ++plain_function_calls;
  // Hiding the operand stops the product from being folded into a constant.
  return black_box(21) * 2;
}
}  // namespace

ZOLT_TEST(iter_takes_plain_functions_and_const_callables) {
  Bencher by_name(BencherMode::Auto);
  by_name.iter(plain_function);
  ZOLT_ASSERT(by_name.summary() != nullptr);
  ZOLT_ASSERT(plain_function_calls > 1000);

  std::uint64_t calls = 0;
  // The closure is const, yet it can still count because it changes a variable captured by
  // reference.
  const auto constant = [&calls] { return ++calls; };
  Bencher by_const_ref(BencherMode::Single);
  by_const_ref.iter(constant);
  // Single mode makes exactly one call. The counter is not reset afterwards, so the total checked
  // below includes it.
  ZOLT_ASSERT_EQ(calls, 1u);
  Bencher measured(BencherMode::Auto);
  measured.iter(constant);
  ZOLT_ASSERT(measured.summary() != nullptr && calls > 1000);
}

// The measuring loop may work on a private copy of the function, but a
// function with state of its own must see every call, in every batch.
ZOLT_TEST(auto_mode_keeps_the_state_of_a_mutable_function) {
  std::uint64_t calls = 0;
  std::uint64_t last = 0;
  Bencher b(BencherMode::Auto);
  // `own` lives inside the closure while `calls` lives outside. If batches worked on fresh copies,
  // `own` would start again: two batches of 600 would leave calls at 1200 but last at 600.
  b.iter([&calls, &last, own = std::uint64_t{0}]() mutable {
    ++calls;
    last = ++own;
  });
  ZOLT_ASSERT(calls > 1000, std::to_string(calls));
  ZOLT_ASSERT_EQ(last, calls);
}

ZOLT_TEST(metric_map_keeps_the_last_value_per_name) {
  MetricMap m;
  m.insert_metric("b", 1, 2);
  m.insert_metric("a", 3, 4);
  m.insert_metric("b", 5, 6);
  // The second "b" replaces the first instead of adding an entry, and "a" comes first although it
  // was inserted later, so the entries are ordered by name.
  ZOLT_ASSERT_EQ(m.entries().size(), 2u);
  ZOLT_ASSERT_EQ(m.entries().begin()->first, "a");
  ZOLT_ASSERT(m.entries().at("b") == (Metric{5, 6}));
}

}  // namespace zolt::test::bench_tests
