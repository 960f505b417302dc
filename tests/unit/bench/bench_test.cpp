/*
 * Checks the benchmark code from its printed text down to its measuring loop. Two table tests
 * compare exact strings, the second building its summaries by hand; the Bencher tests hand over
 * small functions and judge the loop by how often these ran and whether a summary exists
 * afterwards. Single mode must call the body once and leave no summary, while Auto must call it
 * many times and leave one. Auto runs on the real clock, so its assertions are bounds and not
 * exact figures. The metric map is tested apart from all this.
 */
#include "bench/bench.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>
#include <zolt/test.hpp>

#include "bench/metrics.hpp"
#include "bench/stats.hpp"
#include "platform/clock.hpp"

namespace zolt::test::bench_tests {

namespace {

Summary summary_with_median(double median) {
  Summary s;
  s.median = median;
  s.min = median;
  s.max = median;
  return s;
}

}  // namespace

ZOLT_TEST(thousands_separator_table) {
  struct Case {
    double n;
    const char* text;
  };
  // Two decimals, rounded: 12345.678 gives 12,345.68 and 1234567.891 gives 1,234,567.89.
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
  for (const Case& c : cases) {
    // The row number comes from the element's address, so `c` has to stay a reference into
    // `cases`; a copy would give a meaningless difference.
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
  // The median is right-aligned to 14 characters, and the figure after +/- is max minus min: 2100
  // - 2000 prints 100.00. A throughput of 0 leaves out the MB/s part.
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

ZOLT_TEST(run_once_calls_the_body_once_without_measuring) {
  int calls = 0;
  // Both start at the value the test does not want, so a body that never ran cannot pass.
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
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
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
    // black_box keeps the compiler from working out the sum ahead of time, which could leave
    // nothing to measure.
    for (int x : data) sum += black_box(x);
    return sum;
  });
  ZOLT_ASSERT(start.elapsed() < Duration::from_secs(5), "a bounded time");
  const Summary* s = b.summary();
  ZOLT_ASSERT(s != nullptr);
  ZOLT_ASSERT(s->median > 0, std::to_string(s->median));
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
  return black_box(21) * 2;
}
}  // namespace

ZOLT_TEST(iter_takes_plain_functions_and_const_callables) {
  Bencher by_name(BencherMode::Auto);
  by_name.iter(plain_function);
  ZOLT_ASSERT(by_name.summary() != nullptr);
  ZOLT_ASSERT(plain_function_calls > 1000);

  std::uint64_t calls = 0;
  // The counter is captured by reference, so even a const lambda can raise it.
  const auto constant = [&calls] { return ++calls; };
  Bencher by_const_ref(BencherMode::Single);
  by_const_ref.iter(constant);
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
  // `own` lives inside the function object, `calls` outside. If each batch began with a fresh
  // copy, two batches of 600 would leave `calls` at 1200 but `last` at 600.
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
  ZOLT_ASSERT_EQ(m.entries().size(), 2u);
  // "a" went in second but comes first: entries are ordered by name, not by insertion.
  ZOLT_ASSERT_EQ(m.entries().begin()->first, "a");
  ZOLT_ASSERT(m.entries().at("b") == (Metric{5, 6}));
}

}  // namespace zolt::test::bench_tests
