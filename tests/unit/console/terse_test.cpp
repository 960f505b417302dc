/*
 * Checks, character for character, what TerseFormatter writes: one character per passed or ignored
 * test, a line of its own per failure, and a running count at the end of each full line. Unlike a
 * format that treats each result alone, this one carries a column and a running count from call to
 * call, so the tests feed whole sequences of results. write_run_start comes first because it
 * supplies the total shown after the slash; most tests then clear the record to drop the header.
 * Sinks and records are shared with the other console tests.
 */
#include "console/formatters/terse.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <zolt/test.hpp>

#include "bench/bench.hpp"
#include "console/state.hpp"
#include "sinks.hpp"

namespace zolt::test::terse_tests {

namespace {

using console_testing::plain_sink;
using console_testing::Record;
using console_testing::terminal_sink;

// Takes a string rather than a view because run_script builds names such as "t12" at run time,
// with no literal behind them to keep the text alive.
TestDesc named(std::string name) {
  TestDesc desc;
  desc.name = TestName::dynamic_name(std::move(name));
  return desc;
}

// PadRight lets the formatter fill the name up to its width. Names passed in are literals.
TestDesc bench_named(std::string_view name) {
  TestDesc desc;
  desc.name = TestName{TestName::Aligned{name, NamePadding::PadRight}};
  return desc;
}

// Empty text gives an empty vector, the form of a test that printed nothing; such a test gets no
// stdout block in the summary.
std::vector<unsigned char> bytes(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::string dots(std::size_t n) { return std::string(n, '.'); }

BenchSamples some_samples() {
  BenchSamples samples;
  samples.ns_iter_summary.median = 1234.5;
  samples.ns_iter_summary.min = 1000;
  samples.ns_iter_summary.max = 1500;
  return samples;
}

// Feeds a serial formatter one event per character of `script`, test n
// being named "t{n}": '.' passes, 'i' is ignored, 'F' fails, 'M' fails with
// a message, 'T' exceeds its time limit, 'W' warns that the next test runs
// long. Returns what the run wrote after its header.
std::string run_script(std::size_t total, std::string_view script) {
  Record record;
  TerseFormatter f(plain_sink(record), false, 0, false);
  ZOLT_ASSERT(f.write_run_start(total, std::nullopt));
  // Drops the header, so expected texts start at the first result. The formatter's own counters
  // are untouched.
  record.text.clear();
  const ConsoleTestState st{};
  std::size_t n = 0;
  for (const char c : script) {
    const TestDesc desc = named("t" + std::to_string(n));
    // A warning is no result, so n stays as it is and the warning names the test whose result
    // comes next: in "..W" that is t2.
    if (c == 'W') {
      ZOLT_ASSERT(f.write_timeout(desc));
      continue;
    }
    // Passing is the default, so any character without a line below counts as a pass.
    TestResult result{TestResult::Passed{}};
    if (c == 'i') result.value = TestResult::Ignored{};
    if (c == 'F') result.value = TestResult::Failed{};
    if (c == 'M') result.value = TestResult::FailedWithMessage{"boom"};
    if (c == 'T') result.value = TestResult::FailedTimeLimit{};
    ZOLT_ASSERT(f.write_test_start(desc));
    ZOLT_ASSERT(f.write_result(desc, result, std::nullopt, {}, st));
    ++n;
  }
  return record.text;
}

}  // namespace

// A line ends after 87 results with the number of results so far: 200 passes give counts at 87 and
// 174 and leave 26 characters on an open line. Ignored tests fill columns like passes. A failure
// closes an open line with the count first, but adds no count when the line is empty, so "FM"
// gives two bare failure lines.
ZOLT_TEST(results_fill_lines_of_87_characters_and_failures_lines_of_their_own) {
  struct Case {
    std::size_t total;
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {200, dots(200),
       dots(87) + " 87/200\n" + dots(87) + " 174/200\n" + dots(26)},
      {87, dots(87), dots(87) + " 87/87\n"},
      {88, dots(86) + "i", dots(86) + "i 87/88\n"},
      {1, "F", "t0 --- FAILED\n"},
      {2, "FM", "t0 --- FAILED\nt1 --- FAILED\n"},
      // The count that ends a line before a failure leaves the failure out;
      // the failure still counts towards the next one.
      {3, ".M.", ". 1/3\nt1 --- FAILED\n."},
      {3, "iT.", "i 1/3\nt1 --- FAILED\n."},
      {89, ".F" + dots(87), ". 1/89\nt1 --- FAILED\n" + dots(87) + " 89/89\n"},
      // A warning lands mid-line and does not restart the column count.
      {90, "..W" + dots(88),
       "..test t2 has been running for over 60 seconds\n" + dots(85) +
           " 87/90\n" + "..."},
  };
  for (const Case& c : cases) {
    // The start of the script serves as the label, since a whole script can be 200 characters
    // long.
    ZOLT_ASSERT_EQ(run_script(c.total, c.script), c.expected,
                   c.script.substr(0, 12));
  }
}

// One formatter takes a pass, an ignored test, a failure and a benchmark in turn. The failure
// finds two characters on the line and closes it with " 2/3". Colour needs both a terminal and
// use_color, so the last two rows expect the same plain text. The ignore message must not show up
// among the results.
ZOLT_TEST(result_characters_and_words_are_coloured_only_when_asked) {
  TestDesc ignored = named("b");
  ignored.ignore = true;
  ignored.ignore_message = "slow";
  const ConsoleTestState st{};
  struct Case {
    bool terminal;
    bool use_color;
    std::string_view expected;
  };
  const Case cases[] = {
      {true, true,
       "<fg2>.<reset><fg3>i<reset> 2/3\nc --- <fg1>FAILED<reset>\n"
       "<fg6>bench<reset>: "},
      {true, false, ".i 2/3\nc --- FAILED\nbench: "},
      {false, true, ".i 2/3\nc --- FAILED\nbench: "},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    TerseFormatter f(c.terminal ? terminal_sink(record) : plain_sink(record),
                     c.use_color, 0, false);
    ZOLT_ASSERT(f.write_run_start(3, std::nullopt), row);
    record.text.clear();
    ZOLT_ASSERT(f.write_result(named("a"), {TestResult::Passed{}}, std::nullopt,
                               {}, st), row);
    ZOLT_ASSERT(
        f.write_result(ignored, {TestResult::Ignored{}}, std::nullopt, {}, st), row);
    ZOLT_ASSERT(f.write_result(named("c"), {TestResult::Failed{}}, std::nullopt,
                               {}, st), row);
    // With no write_test_start call before it, the benchmark result comes out without its name.
    ZOLT_ASSERT(f.write_result(named("d"), {TestResult::Bench{some_samples()}},
                               std::nullopt, {}, st), row);
    // The figures are added here so that the table need not repeat them for each row.
    ZOLT_ASSERT_EQ(record.text, std::string(c.expected) +
                                    fmt_bench_samples(some_samples()) + "\n", row);
  }
}

// The pass is written and flushed alone. The failure then sends the count, the line break and its
// own line with a single flush, so no half-finished line is pushed out in between.
ZOLT_TEST(each_result_character_is_flushed_at_once) {
  Record record;
  record.mark_flushes = true;
  TerseFormatter f(plain_sink(record), false, 0, false);
  const ConsoleTestState st{};
  ZOLT_ASSERT(f.write_run_start(2, std::nullopt));
  record.text.clear();
  ZOLT_ASSERT(
      f.write_result(named("a"), {TestResult::Passed{}}, std::nullopt, {}, st));
  ZOLT_ASSERT(
      f.write_result(named("b"), {TestResult::Failed{}}, std::nullopt, {}, st));
  // A result goes out as soon as it is known, each in one piece.
  ZOLT_ASSERT_EQ(record.text, ".| 1/2\nb --- FAILED\n|");
}

// Starting an ordinary test writes nothing, but a benchmark's name appears in full, padded to the
// width of 8: four spaces after "b::x", then the separator. The text is the same in serial and
// parallel runs.
ZOLT_TEST(benchmarks_continue_the_line_and_move_no_counter) {
  const TestDesc bench = bench_named("b::x");
  const std::string summary = fmt_bench_samples(some_samples());
  const ConsoleTestState st{};
  for (const bool parallel : {false, true}) {
    Record record;
    TerseFormatter f(plain_sink(record), false, 8, parallel);
    ZOLT_ASSERT(f.write_run_start(88, std::nullopt));
    record.text.clear();
    ZOLT_ASSERT(f.write_test_start(named("t")));
    ZOLT_ASSERT(f.write_result(named("t"), {TestResult::Passed{}}, std::nullopt,
                               {}, st));
    ZOLT_ASSERT(f.write_test_start(bench));
    ZOLT_ASSERT(f.write_result(bench, {TestResult::Bench{some_samples()}},
                               std::nullopt, {}, st));
    // One pass came before the benchmark, so 86 more make 87 and must trigger the count. Had the
    // benchmark taken a column or raised the count, the break would come after 85 dots or read
    // 88/88.
    for (int i = 0; i < 86; ++i) {
      ZOLT_ASSERT(f.write_result(named("t"), {TestResult::Passed{}},
                                 std::nullopt, {}, st));
    }
    ZOLT_ASSERT_EQ(
        record.text,
        ".test b::x     ... bench: " + summary + "\n" + dots(86) + " 87/88\n",
        parallel ? "parallel" : "serial");
  }
}

// The summary has the same layout as in the pretty format: outputs, sorted names, then the counts.
// What differs is the extra line for a lone ignored test, which needs a total of 1 and an ignore
// message; the last three rows take these conditions away one at a time.
ZOLT_TEST(a_run_ends_with_the_pretty_summary) {
  TestDesc ignored_why = named("only");
  ignored_why.ignore_message = "needs network";
  const std::string counts_ok =
      "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 "
      "filtered out";

  ConsoleTestState empty;
  empty.exec_time = Duration{1, 500'000'000};
  ConsoleTestState failed;
  // This state has no exec_time, so its summary stops after the counts. The passing test's output
  // must stay hidden because display_output is off.
  failed.passed = 1;
  failed.failed = 2;
  failed.failures.emplace_back(named("z::printed"), bytes("line\nnote: boom"));
  failed.failures.emplace_back(named("a::quiet"), bytes(""));
  failed.successes.emplace_back(named("p::pass"), bytes("hidden"));
  ConsoleTestState time_limit;
  time_limit.failed = 1;
  time_limit.time_limit_failures.emplace_back(named("slow"), bytes("x"));
  ConsoleTestState shown;
  shown.passed = 1;
  shown.run_options.display_output = true;
  shown.successes.emplace_back(named("a::pass"), bytes("hello\n"));
  ConsoleTestState one_ignored;
  one_ignored.ignored = 1;
  one_ignored.ignored_tests.emplace_back(ignored_why, bytes(""));
  ConsoleTestState ignored_plain;
  ignored_plain.ignored = 1;
  ignored_plain.ignored_tests.emplace_back(named("only"), bytes(""));

  struct Case {
    std::string_view label;
    // A pointer lets one state serve two rows: one_ignored is run with totals of 1 and 2, and only
    // the first gets the extra line.
    const ConsoleTestState* state;
    std::size_t total;
    bool success;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", &empty, 0, true, counts_ok + "; finished in 1.50s\n\n"},
      {"failures", &failed, 3, false,
       "\nfailures:\n\n---- z::printed stdout ----\nline\nnote: boom\n"
       "\nfailures:\n    a::quiet\n    z::printed\n"
       "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 "
       "filtered out\n\n"},
      // Time-limit failures are named nowhere, but the section is there.
      {"time limit", &time_limit, 1, false,
       "\nfailures:\n\nfailures:\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 "
       "filtered out\n\n"},
      {"show output", &shown, 1, true,
       "\nsuccesses:\n\n---- a::pass stdout ----\nhello\n\n"
       "\nsuccesses:\n    a::pass\n"
       "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 "
       "filtered out\n\n"},
      {"lone ignored test", &one_ignored, 1, true,
       "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 "
       "filtered out\n\ntest: only, ignore_message: needs network\n\n"},
      {"one ignored of two", &one_ignored, 2, true,
       "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 "
       "filtered out\n\n"},
      {"ignored without message", &ignored_plain, 1, true,
       "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 "
       "filtered out\n\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    TerseFormatter f(terminal_sink(record), false, 0, false);
    // The total reaches the formatter only through this call, so it cannot be left out even though
    // the header is thrown away.
    ZOLT_ASSERT(f.write_run_start(c.total, std::nullopt), row);
    record.text.clear();
    auto verdict = f.write_run_finish(*c.state);
    ZOLT_ASSERT(verdict, c.label);
    ZOLT_ASSERT_EQ(verdict.value(), c.success, c.label);
    ZOLT_ASSERT_EQ(record.text, c.expected, c.label);
  }

  // The table runs without colour, so this checks the one coloured word. A search is enough, as
  // the rest of the text is compared above.
  Record coloured;
  TerseFormatter g(terminal_sink(coloured), true, 0, false);
  ZOLT_ASSERT(g.write_run_finish(failed));
  ZOLT_ASSERT(coloured.text.find("test result: <fg1>FAILED<reset>. ") !=
              std::string::npos);
}

// The record is not cleared, so this covers a whole run from header to summary, including the
// single blank line between them when no result was written.
ZOLT_TEST(the_empty_run_matches_the_pretty_format) {
  Record record;
  TerseFormatter f(plain_sink(record), false, 0, true);
  ConsoleTestState st;
  st.exec_time = Duration{};
  ZOLT_ASSERT(f.write_run_start(0, std::nullopt));
  ZOLT_ASSERT(f.write_run_finish(st));
  ZOLT_ASSERT_EQ(record.text,
                 "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; "
                 "0 ignored; 0 measured; 0 filtered out; finished in "
                 "0.00s\n\n");

  // A separate formatter checks the singular and the seed in the header.
  Record seeded;
  TerseFormatter g(plain_sink(seeded), false, 0, true);
  ZOLT_ASSERT(g.write_run_start(1, 42));
  ZOLT_ASSERT_EQ(seeded.text, "\nrunning 1 test (shuffle seed: 42)\n");
}

// The state holds nonzero counts to show that write_discovery_finish prints nothing from them; a
// listing stays one line per item, with no blank line or totals.
ZOLT_TEST(a_listing_is_the_item_lines_alone) {
  Record record;
  TerseFormatter f(plain_sink(record), false, 0, false);
  ZOLT_ASSERT(f.write_discovery_start());
  ZOLT_ASSERT(f.write_test_discovered(named("a::t"), "test"));
  ZOLT_ASSERT(f.write_test_discovered(bench_named("b"), "benchmark"));
  ConsoleTestDiscoveryState st;
  st.tests = 1;
  st.benchmarks = 1;
  ZOLT_ASSERT(f.write_discovery_finish(st));
  ZOLT_ASSERT_EQ(record.text, "a::t: test\nb: benchmark\n");
}

// A result whose write fails must move neither the column nor the running count, or later counts
// would disagree with the characters on screen. The record takes a write whole or not at all, so
// the two lost results leave no trace in the text.
ZOLT_TEST(counters_only_count_what_reached_the_sink) {
  Record record;
  TerseFormatter f(plain_sink(record), false, 0, false);
  const ConsoleTestState st{};
  ZOLT_ASSERT(f.write_run_start(100, std::nullopt));
  record.text.clear();
  const TestResult passed{TestResult::Passed{}};
  ZOLT_ASSERT(f.write_result(named("a"), passed, std::nullopt, {}, st));
  // One character and one failure line are lost to write errors.
  record.writes_before_failure = record.writes;
  auto lost = f.write_result(named("b"), passed, std::nullopt, {}, st);
  ZOLT_ASSERT(!lost);
  ZOLT_ASSERT_EQ(lost.error().code, std::errc::io_error);
  ZOLT_ASSERT(!f.write_result(named("c"), {TestResult::Failed{}}, std::nullopt,
                              {}, st));
  // Converts to the largest size_t, a limit the write count does not reach, so writes succeed
  // again.
  record.writes_before_failure = static_cast<std::size_t>(-1);
  // One pass got through before the errors, so 86 more fill the line at 87. Counting the lost
  // character would end the line one dot early, and counting either loss would raise the number
  // above 87.
  for (int i = 0; i < 86; ++i) {
    ZOLT_ASSERT(f.write_result(named("d"), passed, std::nullopt, {}, st));
  }
  ZOLT_ASSERT_EQ(record.text, dots(87) + " 87/100\n");
}

// The expected text is the same as in the pretty format's test, so a change of wording has to be
// made in both.
ZOLT_TEST(merged_doctest_times_read_as_in_the_pretty_format) {
  Record record;
  TerseFormatter f(plain_sink(record), false, 0, false);
  ZOLT_ASSERT(f.write_merged_doctests_times(1.234, 0.5));
  ZOLT_ASSERT_EQ(record.text,
                 "all doctests ran in 1.23s; merged doctests compilation "
                 "took 0.50s\n");
}

}  // namespace zolt::test::terse_tests
