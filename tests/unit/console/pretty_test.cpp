/*
 * Checks, character for character, what PrettyFormatter writes for runs, results, summaries and
 * listings. A test hands the formatter a sink that appends to a Record the test owns, makes its
 * write calls in run order, and compares the recorded text with a literal. The formatter decides
 * what to print from the descriptor and result of each call and from the ConsoleTestState passed
 * at the end, so a test can fill in a state by hand without running anything. The Record is
 * declared before the formatter because the sink keeps a reference to it.
 */
#include "console/formatters/pretty.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <zolt/test.hpp>

#include "bench/bench.hpp"
#include "config/time.hpp"
#include "console/state.hpp"
#include "sinks.hpp"

namespace zolt::test::pretty_tests {

namespace {

using console_testing::plain_sink;
using console_testing::Record;
using console_testing::terminal_sink;

// Callers pass string literals, which last for the whole program, so the name stays valid however
// the descriptor keeps it.
TestDesc named(std::string_view name) {
  TestDesc desc;
  desc.name = TestName::static_name(name);
  return desc;
}

// A benchmark's name as the scheduler hands it over: aligned, padding right.
TestDesc bench_named(std::string_view name) {
  TestDesc desc;
  desc.name = TestName{TestName::Aligned{name, NamePadding::PadRight}};
  return desc;
}

// Turns text into the byte form in which captured output is stored. Empty text gives an empty
// vector, which stands for a test that printed nothing.
std::vector<unsigned char> bytes(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// The fixed arguments are a name width of 0, so no padding, parallel off, and no time options, so
// no execution times. Tests that need other values call the constructor themselves.
PrettyFormatter serial(OutputLocation out, bool use_color = false) {
  return PrettyFormatter(std::move(out), use_color, 0, false, std::nullopt);
}

// The text one serial test leaves: name at start, word, time, line end.
std::string test_line(OutputLocation out, bool use_color, const TestDesc& desc,
                      const TestResult& result, Record& record) {
  // The record must be the one behind the sink in out. The formatter owns the sink and dies with
  // this function, so the text is read from the record and returned as a copy.
  PrettyFormatter f = serial(std::move(out), use_color);
  const ConsoleTestState st{};
  ZOLT_ASSERT(f.write_test_start(desc));
  ZOLT_ASSERT(f.write_result(desc, result, std::nullopt, {}, st));
  return record.text;
}

BenchSamples some_samples() {
  BenchSamples samples;
  // Expected texts come from fmt_bench_samples on these same values, so the tests check where the
  // figures are placed and not how they are formatted.
  samples.ns_iter_summary.median = 1234.5;
  samples.ns_iter_summary.min = 1000;
  samples.ns_iter_summary.max = 1500;
  samples.mb_per_sec = 12;
  return samples;
}

// Matches an exec_time of Duration{1, 500'000'000}: one second plus 500,000,000 nanoseconds is
// 1.50s. States using this tail must set that time.
const std::string SUMMARY_TAIL = "; finished in 1.50s\n\n";

}  // namespace

// Only a count of 1 takes the singular; 0 reads "0 tests". The largest 64-bit unsigned seed, 2^64
// - 1, must come out unchanged, which a detour through a signed type would break.
ZOLT_TEST(run_start_names_the_count_and_the_seed) {
  struct Case {
    std::size_t count;
    std::optional<std::uint64_t> seed;
    std::string_view expected;
  };
  const Case cases[] = {
      {1, std::nullopt, "\nrunning 1 test\n"},
      {0, 42, "\nrunning 0 tests (shuffle seed: 42)\n"},
      {2, std::nullopt, "\nrunning 2 tests\n"},
      {1, 18446744073709551615u,
       "\nrunning 1 test (shuffle seed: 18446744073709551615)\n"},
  };
  for (const Case& c : cases) {
    // Rows are numbered from 1 by the distance of c from the start of the array. This needs the
    // loop variable to be a reference; a copy would lie outside the array and the subtraction
    // would mean nothing.
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    PrettyFormatter f = serial(plain_sink(record));
    ZOLT_ASSERT(f.write_run_start(c.count, c.seed), row);
    ZOLT_ASSERT_EQ(record.text, c.expected, row);
  }
}

// Colour needs both a terminal sink and use_color, so every result is written three times: with
// both, with the terminal alone, and with the flag alone. Only the first may carry colour marks.
ZOLT_TEST(result_words_are_coloured_only_on_a_colour_terminal) {
  TestDesc ignored_why = named("a");
  ignored_why.ignore = true;
  ignored_why.ignore_message = "slow";
  TestDesc ignored = named("a");
  ignored.ignore = true;
  // For a benchmark only the word "bench" is coloured and the figures follow in plain text,
  // whereas an ignore message sits inside the coloured span.
  const std::string bench = fmt_bench_samples(some_samples());

  struct Case {
    TestDesc desc;
    TestResult result;
    std::string plain;
    std::string coloured;
  };
  const Case cases[] = {
      {named("a"), {TestResult::Passed{}}, "ok", "<fg2>ok<reset>"},
      {named("a"), {TestResult::Failed{}}, "FAILED", "<fg1>FAILED<reset>"},
      {named("a"),
       {TestResult::FailedWithMessage{"boom"}},
       "FAILED",
       "<fg1>FAILED<reset>"},
      {named("a"),
       {TestResult::FailedTimeLimit{}},
       "FAILED (time limit exceeded)",
       "<fg1>FAILED (time limit exceeded)<reset>"},
      {ignored_why,
       {TestResult::Ignored{}},
       "ignored, slow",
       "<fg3>ignored, slow<reset>"},
      {ignored, {TestResult::Ignored{}}, "ignored", "<fg3>ignored<reset>"},
      {named("a"),
       {TestResult::Bench{some_samples()}},
       "bench: " + bench,
       "<fg6>bench<reset>: " + bench},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    const std::string plain = "test a ... " + c.plain + "\n";
    // Separate records keep the three runs apart, since a record only ever grows and the text is
    // compared whole.
    Record r1, r2, r3;
    // The record is passed twice, once inside the sink that fills it and once for test_line to
    // read back.
    ZOLT_ASSERT_EQ(test_line(terminal_sink(r1), true, c.desc, c.result, r1),
                   "test a ... " + c.coloured + "\n", row);
    ZOLT_ASSERT_EQ(test_line(terminal_sink(r2), false, c.desc, c.result, r2),
                   plain, "terminal with colour off");
    ZOLT_ASSERT_EQ(test_line(plain_sink(r3), true, c.desc, c.result, r3), plain,
                   "plain output never gets colour");
  }
}

// A serial run writes the name first and flushes it, so the running test is visible while it
// works. A parallel run writes nothing at the start, because lines of tests running side by side
// would mix, and names the test along with its result.
ZOLT_TEST(serial_runs_show_the_name_at_start_parallel_runs_with_the_result) {
  const TestDesc desc = named("m::t");
  const ConsoleTestState st{};
  for (const bool parallel : {false, true}) {
    Record record;
    // Flushes then show up as "|" in the text, which makes their position part of the comparison.
    record.mark_flushes = true;
    PrettyFormatter f(plain_sink(record), false, 0, parallel, std::nullopt);
    ZOLT_ASSERT(f.write_test_start(desc));
    ZOLT_ASSERT_EQ(record.text, parallel ? "" : "test m::t ... |");
    ZOLT_ASSERT(
        f.write_result(desc, {TestResult::Passed{}}, std::nullopt, {}, st));
    // The rest of the line follows in one piece; in parallel runs the
    // whole line does.
    ZOLT_ASSERT_EQ(record.text,
                   parallel ? "test m::t ... ok\n|" : "test m::t ... |ok\n|");
  }
}

// The name is already out and its line still open when the warning comes, so the warning lands
// right behind "... " and ends the line. The result then stands alone as "ok", without the name
// being repeated.
ZOLT_TEST(a_timeout_in_a_serial_run_shares_the_name_line) {
  Record record;
  PrettyFormatter f = serial(plain_sink(record));
  const TestDesc desc = named("slow");
  const ConsoleTestState st{};
  ZOLT_ASSERT(f.write_test_start(desc));
  ZOLT_ASSERT(f.write_timeout(desc));
  ZOLT_ASSERT(
      f.write_result(desc, {TestResult::Passed{}}, std::nullopt, {}, st));
  ZOLT_ASSERT_EQ(record.text,
                 "test slow ... test slow has been running for over 60 "
                 "seconds\nok\n");
}

ZOLT_TEST(the_test_mode_follows_the_name) {
  TestDesc panics = named("a");
  panics.should_panic = ShouldPanic::containing("overflow");
  // Copied after should_panic is set, so the two descriptors differ only in ignore. That flag
  // alone makes the "should panic" suffix disappear: a test that will not run has no mode worth
  // showing.
  TestDesc ignored_panics = panics;
  ignored_panics.ignore = true;
  TestDesc compile_fail = named("a");
  compile_fail.compile_fail = true;

  struct Case {
    TestDesc desc;
    std::string_view expected;
  };
  const Case cases[] = {
      {panics, "test a - should panic ... "},
      {ignored_panics, "test a ... "},
      {compile_fail, "test a - compile fail ... "},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    PrettyFormatter f = serial(plain_sink(record));
    ZOLT_ASSERT(f.write_test_start(c.desc), row);
    ZOLT_ASSERT_EQ(record.text, c.expected, row);
  }
}

// With a width of 10, the four characters of "b::x" get six spaces, and the separator adds a
// seventh before the dots. A name of 18 characters is neither cut nor padded, and a name without
// PadRight ignores the width.
ZOLT_TEST(benchmark_names_pad_to_the_name_width) {
  struct Case {
    TestDesc desc;
    std::string_view expected;
  };
  const Case cases[] = {
      {bench_named("b::x"), "test b::x       ... "},
      {bench_named("b::longer_than_ten"), "test b::longer_than_ten ... "},
      {named("t"), "test t ... "},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    PrettyFormatter f(plain_sink(record), false, 10, false, std::nullopt);
    ZOLT_ASSERT(f.write_test_start(c.desc), row);
    ZOLT_ASSERT_EQ(record.text, c.expected, row);
  }
}

// A time appears only when there are both time options and a measured time; either one missing
// leaves the bare word. With default options a unit test is unmarked at 12 ms, <fg3> at 50 ms and
// <fg1> at 100 ms, while an integration test is still unmarked at 100 ms, so the limits depend on
// test_type. The colour span takes in the space before the time.
ZOLT_TEST(execution_times_are_shown_and_coloured_by_threshold) {
  TestDesc integration = named("a");
  integration.test_type = TestType::Integration;
  const std::optional<TestTimeOptions> opts = TestTimeOptions{};

  struct Case {
    std::optional<TestTimeOptions> time_options;
    bool use_color;
    TestDesc desc;
    std::optional<TestExecTime> time;
    std::string_view expected;
  };
  const Case cases[] = {
      {std::nullopt, true, named("a"), Duration::from_millis(12),
       "<fg2>ok<reset>"},
      {opts, true, named("a"), std::nullopt, "<fg2>ok<reset>"},
      {opts, false, named("a"), Duration::from_millis(200), "ok <0.200s>"},
      {opts, true, named("a"), Duration::from_millis(12),
       "<fg2>ok<reset> <0.012s>"},
      {opts, true, named("a"), Duration::from_millis(50),
       "<fg2>ok<reset><fg3> <0.050s><reset>"},
      {opts, true, named("a"), Duration::from_millis(100),
       "<fg2>ok<reset><fg1> <0.100s><reset>"},
      {opts, true, integration, Duration::from_millis(100),
       "<fg2>ok<reset> <0.100s>"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    // Parallel mode makes write_result produce the whole line, name included, so no
    // write_test_start call is needed.
    PrettyFormatter f(terminal_sink(record), c.use_color, 0, true,
                      c.time_options);
    const ConsoleTestState st{};
    ZOLT_ASSERT(f.write_result(c.desc, {TestResult::Passed{}}, c.time, {}, st), row);
    ZOLT_ASSERT_EQ(record.text, "test a ... " + std::string(c.expected) + "\n", row);
  }
}

// The closing line is decided by the state alone: the counters are printed as they stand, and the
// run is a success as long as nothing failed.
ZOLT_TEST(a_successful_run_ends_with_the_counts_and_the_time) {
  ConsoleTestState empty;
  // A zero duration still prints "finished in 0.00s". Only a missing exec_time, as in the counted
  // state, leaves that part out.
  empty.exec_time = Duration{};
  ConsoleTestState counted;
  counted.passed = 1;
  counted.ignored = 2;
  counted.measured = 3;
  counted.filtered_out = 4;

  struct Case {
    const ConsoleTestState* state;
    bool use_color;
    std::string_view expected;
  };
  const Case cases[] = {
      {&empty, false,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 "
       "filtered out; finished in 0.00s\n\n"},
      {&empty, true,
       "\ntest result: <fg2>ok<reset>. 0 passed; 0 failed; 0 ignored; 0 "
       "measured; 0 filtered out; finished in 0.00s\n\n"},
      {&counted, false,
       "\ntest result: ok. 1 passed; 0 failed; 2 ignored; 3 measured; 4 "
       "filtered out\n\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    PrettyFormatter f = serial(terminal_sink(record), c.use_color);
    auto verdict = f.write_run_finish(*c.state);
    // The outer check says the writes went through; the value inside says whether the run
    // succeeded. Testing only the first would let a failed run pass.
    ZOLT_ASSERT(verdict, row);
    ZOLT_ASSERT(verdict.value(), row);
    ZOLT_ASSERT_EQ(record.text, c.expected, row);
  }
}

// Outputs are shown in the order the failures were added, then the names in sorted order. Adding
// "z::printed" before "a::quiet" makes the two orders differ, so a missing sort would show. A
// failure with empty output gets no stdout block but is still listed by name.
ZOLT_TEST(failures_show_their_output_then_the_sorted_names) {
  ConsoleTestState st;
  st.passed = 1;
  st.failed = 2;
  st.exec_time = Duration{1, 500'000'000};
  // The text has no line end of its own; the formatter adds one after the output.
  st.failures.emplace_back(named("z::printed"), bytes("line one\nnote: boom"));
  st.failures.emplace_back(named("a::quiet"), bytes(""));
  // Without --show-output, passing tests' output stays hidden.
  st.successes.emplace_back(named("p::pass"), bytes("hidden"));

  Record record;
  PrettyFormatter f = serial(terminal_sink(record), true);
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(verdict);
  ZOLT_ASSERT(!verdict.value());
  ZOLT_ASSERT_EQ(record.text,
                 "\nfailures:\n"
                 "\n---- z::printed stdout ----\nline one\nnote: boom\n"
                 "\nfailures:\n"
                 "    a::quiet\n"
                 "    z::printed\n"
                 "\ntest result: <fg1>FAILED<reset>. 1 passed; 2 failed; 0 "
                 "ignored; 0 measured; 0 filtered out" +
                     SUMMARY_TAIL);
}

// With display_output set, passing tests get the same two parts as failures: outputs, then names.
// The heading is written for both parts, so it appears twice in a row when no test printed
// anything.
ZOLT_TEST(show_output_lists_the_successes) {
  struct Case {
    std::string_view output;
    std::string_view section;
  };
  const Case cases[] = {
      {"", "\nsuccesses:\n\nsuccesses:\n    a::pass\n"},
      {"hello\n",
       "\nsuccesses:\n\n---- a::pass stdout ----\nhello\n\n"
       "\nsuccesses:\n    a::pass\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ConsoleTestState st;
    st.run_options.display_output = true;
    st.passed = 1;
    st.exec_time = Duration{1, 500'000'000};
    st.successes.emplace_back(named("a::pass"), bytes(c.output));
    Record record;
    PrettyFormatter f = serial(plain_sink(record));
    ZOLT_ASSERT(f.write_run_finish(st), row);
    ZOLT_ASSERT_EQ(record.text,
                   std::string(c.section) +
                       "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
                       "measured; 0 filtered out" +
                       SUMMARY_TAIL, row);
  }
}

// The failures list is empty here, so no plain "failures:" section appears and the verdict must
// still be false. With exec_time unset, the summary ends after the counts.
ZOLT_TEST(time_limit_failures_alone_fail_the_run_in_their_own_section) {
  ConsoleTestState st;
  st.failed = 1;
  st.time_limit_failures.emplace_back(named("slow"), bytes(""));
  Record record;
  PrettyFormatter f = serial(plain_sink(record));
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(verdict);
  ZOLT_ASSERT(!verdict.value());
  ZOLT_ASSERT_EQ(record.text,
                 "\nfailures (time limit exceeded):\n"
                 "\nfailures (time limit exceeded):\n"
                 "    slow\n"
                 "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 "
                 "measured; 0 filtered out\n\n");
}

// 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the output
// cuts short. Each becomes one U+FFFD, the bytes EF BF BD, while the letters around them survive.
ZOLT_TEST(captured_output_that_is_not_utf8_is_shown_with_replacements) {
  ConsoleTestState st;
  st.failed = 1;
  st.failures.emplace_back(named("t"),
                           std::vector<unsigned char>{'a', 0xFF, 'b', 0xC3});
  Record record;
  PrettyFormatter f = serial(plain_sink(record));
  ZOLT_ASSERT(f.write_run_finish(st));
  // The literal is split before "b" because a hex escape takes in every hex digit that follows:
  // "\xBDb" would be read as a single, too large escape.
  const std::string expected =
      "\nfailures:\n\n---- t stdout ----\na\xEF\xBF\xBD"
      "b\xEF\xBF\xBD\n\nfailures:\n    t\n";
  // Only the beginning is compared, which leaves the summary line to other tests.
  ZOLT_ASSERT_EQ(record.text.substr(0, expected.size()), expected);
}

ZOLT_TEST(a_write_error_is_returned_and_ends_the_output) {
  ConsoleTestState st;
  st.failed = 1;
  st.failures.emplace_back(named("t"), bytes("out"));
  Record record;
  // The heading is the one write accepted; the next fails with EIO. The error must come back in
  // place of a verdict, and nothing may follow the heading.
  record.writes_before_failure = 1;
  PrettyFormatter f = serial(plain_sink(record));
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(!verdict);
  ZOLT_ASSERT_EQ(verdict.error().code, std::errc::io_error);
  ZOLT_ASSERT_EQ(record.text, "\nfailures:\n");

  Record word;
  // Fails the write that carries the result word. Colour marks go into the text without passing
  // through the record's write, so "<fg2>" still arrives, and the missing "<reset>" shows that the
  // formatter stopped at the error.
  word.fail_at = "ok";
  PrettyFormatter g = serial(terminal_sink(word), true);
  const TestDesc desc = named("t");
  ZOLT_ASSERT(g.write_test_start(desc));
  ZOLT_ASSERT(
      !g.write_result(desc, {TestResult::Passed{}}, std::nullopt, {}, st));
  ZOLT_ASSERT_EQ(word.text, "test t ... <fg2>", "stopped before the word");
}

// Starting a listing writes nothing. The blank line before the counts separates them from the
// items and is dropped when there are none.
ZOLT_TEST(listing_prints_each_item_then_the_counts) {
  Record empty;
  PrettyFormatter f = serial(plain_sink(empty));
  ZOLT_ASSERT(f.write_discovery_start());
  ZOLT_ASSERT(f.write_discovery_finish(ConsoleTestDiscoveryState{}));
  ZOLT_ASSERT_EQ(empty.text, "0 tests, 0 benchmarks\n");

  Record listed;
  PrettyFormatter g = serial(plain_sink(listed));
  ZOLT_ASSERT(g.write_discovery_start());
  ZOLT_ASSERT(g.write_test_discovered(named("a::t"), "test"));
  ZOLT_ASSERT(g.write_test_discovered(bench_named("b::x"), "benchmark"));
  ZOLT_ASSERT(g.write_test_discovered(bench_named("b::y"), "benchmark"));
  ConsoleTestDiscoveryState st;
  st.tests = 1;
  st.benchmarks = 2;
  ZOLT_ASSERT(g.write_discovery_finish(st));
  ZOLT_ASSERT_EQ(listed.text,
                 "a::t: test\nb::x: benchmark\nb::y: benchmark\n"
                 "\n1 test, 2 benchmarks\n");

  Record other;
  PrettyFormatter h = serial(plain_sink(other));
  // No item is announced to this formatter, yet the blank line appears, so it depends on the
  // counts in the state and not on earlier calls. Swapping the counts also checks that each noun
  // takes its plural on its own.
  st.tests = 2;
  st.benchmarks = 1;
  ZOLT_ASSERT(h.write_discovery_finish(st));
  ZOLT_ASSERT_EQ(other.text, "\n2 tests, 1 benchmark\n");
}

ZOLT_TEST(merged_doctest_times_have_two_decimals) {
  Record record;
  PrettyFormatter f = serial(plain_sink(record));
  // The first argument is the total and the second the compilation time, both in seconds: 1.234 is
  // cut to 1.23 and 0.5 filled up to 0.50.
  ZOLT_ASSERT(f.write_merged_doctests_times(1.234, 0.5));
  ZOLT_ASSERT_EQ(record.text,
                 "all doctests ran in 1.23s; merged doctests compilation "
                 "took 0.50s\n");
}

}  // namespace zolt::test::pretty_tests
