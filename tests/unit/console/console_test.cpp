/*
 * Checks what happens to a test event on its way into the run's record: the log line is written,
 * then the formatter is called, then the result is counted and its output kept, and a failure
 * stops the steps after it. RecordingFormatter shows that order by noting the state and the log
 * text as they stand at each call. Other tests call handle_test_result, write_log_result, the two
 * create functions and the name width helpers directly. Log text goes to a Record in memory,
 * except where a real file must be seen to be truncated.
 */
#include "console/console.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <zolt/test.hpp>

#include "bench/bench.hpp"
#include "console/state.hpp"
#include "sinks.hpp"

namespace zolt::test::console_tests {

namespace {

using console_testing::Record;
using console_testing::StringWriter;

// Callers pass string literals or views of them, so the text outlives the description however
// static_name stores it.
TestDesc named(std::string_view name) {
  TestDesc desc;
  desc.name = TestName::static_name(name);
  return desc;
}

std::vector<unsigned char> bytes(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::string text_of(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

CompletedTest completed(std::string_view name, TestResult result,
                        std::string_view output = "",
                        std::optional<TestExecTime> time = std::nullopt) {
  return CompletedTest{TestId{0}, named(name), std::move(result), time,
                       bytes(output)};
}

// Writes down each call with what the record and the log held at the time.
class RecordingFormatter final : public OutputFormatter {
 public:
  // Keeps references, so the state and the log must outlive the formatter; the tests declare both
  // before it, which makes them be destroyed after it.
  RecordingFormatter(const ConsoleTestState& st, const Record& log)
      : st_(st), log_(log) {}

  std::vector<std::string> calls;
  bool fail_results = false;

  IoResult<> write_discovery_start() override { return note("discovery"); }
  IoResult<> write_test_discovered(const TestDesc& desc,
                                   std::string_view kind) override {
    return note("discovered " + name(desc) + " " + std::string(kind));
  }
  IoResult<> write_discovery_finish(const ConsoleTestDiscoveryState&) override {
    return note("discovery finish");
  }
  IoResult<> write_run_start(std::size_t count,
                             std::optional<std::uint64_t> seed) override {
    // An absent seed is noted as 0 and so looks like a seed of 0. The total is read from the state
    // held by reference, which shows whether it was set before this call.
    return note("run start " + std::to_string(count) + " seed " +
                std::to_string(seed.value_or(0)) + " total " +
                std::to_string(st_.total));
  }
  IoResult<> write_test_start(const TestDesc& desc) override {
    return note("start " + name(desc));
  }
  IoResult<> write_timeout(const TestDesc& desc) override {
    return note("timeout " + name(desc));
  }
  IoResult<> write_result(const TestDesc& desc, const TestResult&,
                          const std::optional<TestExecTime>&,
                          std::span<const unsigned char> output,
                          const ConsoleTestState& st) override {
    // Fails before noting anything, so calls stays empty. EPIPE compares equal to
    // std::errc::broken_pipe, which sets this failure apart from the io_error of a refused log
    // write.
    if (fail_results) return Err{IoError::from_errno(EPIPE)};
    // The counts come from the state passed in and the log text from the shared record, so one
    // line shows both what was already logged and what was not yet counted.
    return note("result " + name(desc) + " output " +
                std::string(output.begin(), output.end()) + " passed " +
                std::to_string(st.passed) + " successes " +
                std::to_string(st.successes.size()) + " log " + log_.text);
  }
  IoResult<bool> write_run_finish(const ConsoleTestState&) override {
    ZOLT_TRY(note("run finish"));
    return true;
  }
  IoResult<> write_merged_doctests_times(double, double) override {
    return note("doctests");
  }

 private:
  static std::string name(const TestDesc& desc) {
    return std::string(desc.name.as_slice());
  }
  IoResult<> note(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }

  const ConsoleTestState& st_;
  const Record& log_;
};

void noop() {}
void noop_bench(Bencher&) {}

TestDescAndFn item(std::string_view name, TestFn fn) {
  return TestDescAndFn{named(name), std::move(fn)};
}

// A log path of this process and test alone: tests run side by side.
std::string temp_path(std::string_view test) {
  const std::string name = "zolt_console_test_" + std::to_string(::getpid()) +
                           "_" + std::string(test) + ".log";
  return (std::filesystem::temp_directory_path() / name).string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ZOLT_TEST(events_reach_the_formatter_in_order_after_the_log_line) {
  ConsoleTestState st;
  Record log;
  st.log_file = std::make_unique<StringWriter>(log);
  RecordingFormatter f(st, log);

  const TestDesc a = named("a");
  // Five events give four calls: FilteredOut reaches the state, where filtered_out becomes 3, but
  // not the formatter. Filtered{2, 7} sets the total before the formatter is told, hence the total
  // 2 in the run start line.
  TestEvent events[] = {
      {TestEvent::FilteredOut{3}},
      {TestEvent::Filtered{2, 7}},
      {TestEvent::Wait{a}},
      {TestEvent::Timeout{named("a")}},
      {TestEvent::Completed{completed("a", {TestResult::Passed{}}, "out")}},
  };
  for (TestEvent& e : events) ZOLT_ASSERT(on_test_event(std::move(e), st, f));

  const std::vector<std::string> expected = {
      "run start 2 seed 7 total 2",
      "start a",
      "timeout a",
      // The record does not yet hold the result; the log line is written.
      "result a output out passed 0 successes 0 log ok a\n",
  };
  ZOLT_ASSERT(f.calls == expected);
  ZOLT_ASSERT_EQ(st.filtered_out, 3u);
  ZOLT_ASSERT_EQ(st.total, 2u);
  ZOLT_ASSERT_EQ(st.passed, 1u);
  ZOLT_ASSERT(st.successes.empty(), "only --show-output prints successes");
}


ZOLT_TEST(an_error_ends_the_event_before_the_result_is_counted) {
  // First the log refuses the line, then, with a working log, the formatter refuses the result.
  for (const bool log_fails : {true, false}) {
    ConsoleTestState st;
    Record log;
    if (log_fails) log.writes_before_failure = 0;
    st.log_file = std::make_unique<StringWriter>(log);
    RecordingFormatter f(st, log);
    f.fail_results = !log_fails;

    auto r = on_test_event(
        {TestEvent::Completed{completed("a", {TestResult::Failed{}})}}, st, f);
    ZOLT_ASSERT(!r);
    // The error code shows which step failed and that its error reached the caller.
    ZOLT_ASSERT(r.error().code ==
                (log_fails ? std::errc::io_error : std::errc::broken_pipe));
    // Empty in both rounds: in the first the formatter is not reached, in the second it refuses
    // before noting the call.
    ZOLT_ASSERT(f.calls.empty());
    ZOLT_ASSERT_EQ(st.failed, 0u);
    ZOLT_ASSERT(st.failures.empty());
  }
}

ZOLT_TEST(results_are_counted_and_kept_by_kind) {
  // The values serve as indexes into the lists array below, so both must keep the same order.
  enum class List { Successes, Failures, Ignored, TimeLimit };
  struct Case {
    TestResult result;
    List list;
    std::string_view kept_output;
  };
  // A failure message is added to the kept output as a note: after "line" and its newline comes
  // "note: boom", with no newline behind it.
  const Case cases[] = {
      {{TestResult::Passed{}}, List::Successes, "line\n"},
      {{TestResult::Failed{}}, List::Failures, "line\n"},
      {{TestResult::FailedWithMessage{"boom"}},
       List::Failures,
       "line\nnote: boom"},
      {{TestResult::Ignored{}}, List::Ignored, "line\n"},
      {{TestResult::FailedTimeLimit{}}, List::TimeLimit, "line\n"},
  };
  for (const Case& c : cases) {
    // The row number is the element's distance from the start of the array plus one, which works
    // only while c is a reference and not a copy.
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ConsoleTestState st;
    // Successes are kept for --show-output alone.
    st.run_options.display_output = true;
    handle_test_result(st, completed("t", c.result, "line\n"));
    // Running out of time counts as a failure but is kept in time_limit_failures alone, not in
    // failures.
    const bool fails = c.list == List::Failures || c.list == List::TimeLimit;
    ZOLT_ASSERT_EQ(st.passed, c.list == List::Successes ? 1u : 0u, row);
    ZOLT_ASSERT_EQ(st.failed, fails ? 1u : 0u, row);
    ZOLT_ASSERT_EQ(st.ignored, c.list == List::Ignored ? 1u : 0u, row);
    ZOLT_ASSERT_EQ(st.measured, 0u, row);
    ZOLT_ASSERT_EQ(st.current_test_count(), 1u, row);

    const TestOutputList* lists[] = {&st.successes, &st.failures,
                                     &st.ignored_tests,
                                     &st.time_limit_failures};
    for (std::size_t i = 0; i < std::size(lists); ++i) {
      const bool chosen = i == static_cast<std::size_t>(c.list);
      ZOLT_ASSERT_EQ(lists[i]->size(), chosen ? 1u : 0u, row);
    }
    const auto& kept = lists[static_cast<std::size_t>(c.list)]->front();
    ZOLT_ASSERT_EQ(kept.first.name.as_slice(), std::string_view("t"), row);
    ZOLT_ASSERT_EQ(text_of(kept.second), c.kept_output, row);
  }
}

// z arrives before a and stays first, so storing a result does not sort the list.
ZOLT_TEST(lists_keep_arrival_order) {
  ConsoleTestState st;
  handle_test_result(st, completed("z", {TestResult::Failed{}}));
  handle_test_result(st, completed("a", {TestResult::Failed{}}));
  ZOLT_ASSERT_EQ(st.failures[0].first.name.as_slice(), std::string_view("z"));
  ZOLT_ASSERT_EQ(st.failures[1].first.name.as_slice(), std::string_view("a"));
}

ZOLT_TEST(benchmarks_are_measured_into_metrics) {
  BenchSamples samples;
  // The metric takes the median, 250, as its first number and max minus min as its second: 320 -
  // 200 = 120.
  samples.ns_iter_summary.median = 250;
  samples.ns_iter_summary.min = 200;
  samples.ns_iter_summary.max = 320;
  ConsoleTestState st;
  handle_test_result(
      st, completed("b::x", {TestResult::Bench{samples}}, "ignored output"));
  ZOLT_ASSERT_EQ(st.measured, 1u);
  ZOLT_ASSERT_EQ(st.current_test_count(), 1u);
  // A benchmark's output goes to neither of these lists, even though some was given.
  ZOLT_ASSERT(st.successes.empty() && st.failures.empty());
  const auto& metrics = st.metrics.entries();
  ZOLT_ASSERT_EQ(metrics.size(), 1u);
  ZOLT_ASSERT(metrics.at("b::x") == (Metric{250, 120}));
}

ZOLT_TEST(log_lines_name_the_result_the_test_and_its_time) {
  BenchSamples samples;
  samples.ns_iter_summary.median = 10;
  TestDesc ignored_why = named("a::b");
  ignored_why.ignore_message = "slow";
  // Log names are never padded, whatever the name asks for.
  TestDesc padded = named("a::b");
  padded.name = padded.name.with_padding(NamePadding::PadRight);

  struct Case {
    TestDesc desc;
    TestResult result;
    std::optional<TestExecTime> time;
    std::string expected;
  };
  // Times are printed in seconds with three decimals, so 12 ms gives 0.012s and 1 s plus
  // 500,000,000 ns gives 1.500s; without a time that part is left out. The benchmark row builds
  // its expected text with fmt_bench_samples, so it checks how the line is put together and not
  // how the samples are formatted.
  const Case cases[] = {
      {named("a::b"),
       {TestResult::Passed{}},
       Duration::from_millis(12),
       "ok a::b <0.012s>\n"},
      {padded, {TestResult::Passed{}}, std::nullopt, "ok a::b\n"},
      {named("a::b"), {TestResult::Failed{}}, std::nullopt, "failed a::b\n"},
      {named("a::b"),
       {TestResult::FailedWithMessage{"boom"}},
       std::nullopt,
       "failed: boom a::b\n"},
      {ignored_why,
       {TestResult::Ignored{}},
       std::nullopt,
       "ignored: slow a::b\n"},
      {named("a::b"), {TestResult::Ignored{}}, std::nullopt, "ignored a::b\n"},
      {named("a::b"),
       {TestResult::FailedTimeLimit{}},
       Duration{1, 500'000'000},
       "failed (time limit exceeded) a::b <1.500s>\n"},
      {named("a::b"),
       {TestResult::Bench{samples}},
       std::nullopt,
       fmt_bench_samples(samples) + " a::b\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ConsoleTestState st;
    Record log;
    st.log_file = std::make_unique<StringWriter>(log);
    ZOLT_ASSERT(st.write_log_result(c.desc, c.result, c.time), row);
    ZOLT_ASSERT_EQ(log.text, c.expected, row);
  }

  // A state without a log file reports success, so callers need not test for one.
  ConsoleTestState no_log;
  ZOLT_ASSERT(no_log.write_log_result(named("a"), {TestResult::Passed{}},
                                      std::nullopt));
}

ZOLT_TEST(the_log_file_is_created_or_truncated_when_asked_for) {
  TestOpts opts;
  opts.options.display_output = true;
  auto none = ConsoleTestState::create(opts);
  ZOLT_ASSERT(none);
  ZOLT_ASSERT(none.value().log_file == nullptr);
  ZOLT_ASSERT(none.value().run_options == opts.options);
  ZOLT_ASSERT(none.value().write_log("dropped"));

  const std::string path = temp_path("truncated");
  // The temporary stream closes at the end of this statement, so the old text is in the file
  // before create opens it.
  std::ofstream(path) << "stale contents\n";
  opts.logfile = path;
  {
    // The state owns the log writer, so the end of this block destroys it before the file is read
    // back below.
    auto run = ConsoleTestState::create(opts);
    ZOLT_ASSERT(run);
    ZOLT_ASSERT_EQ(read_file(path), "", "truncated on creation");
    ZOLT_ASSERT(run.value().write_log_result(named("a"), {TestResult::Passed{}},
                                             std::nullopt));
  }
  ZOLT_ASSERT_EQ(read_file(path), "ok a\n");
  {
    // Opening the same path for a listing truncates it again, which is why the run's "ok a" line
    // is gone below.
    auto listing = ConsoleTestDiscoveryState::create(opts);
    ZOLT_ASSERT(listing);
    ZOLT_ASSERT(listing.value().write_log("test a\n"));
  }
  ZOLT_ASSERT_EQ(read_file(path), "test a\n");
  std::remove(path.c_str());

  // The file is created when missing but its directory is not, so opening fails and both create
  // functions return an error.
  opts.logfile = "/nonexistent-zolt-dir/out.log";
  auto missing = ConsoleTestState::create(opts);
  ZOLT_ASSERT(!missing);
  ZOLT_ASSERT(missing.error().code == std::errc::no_such_file_or_directory);
  ZOLT_ASSERT(!ConsoleTestDiscoveryState::create(opts));
}

// Names of benchmarks count toward the width, while a test, or a benchmark run as a test, counts
// as 0 whatever its length.
ZOLT_TEST(the_name_width_is_the_longest_benchmark_name) {
  ZOLT_ASSERT_EQ(len_if_padded(item("abc", TestFn{TestFn::StaticTest{noop}})),
                 0u);
  ZOLT_ASSERT_EQ(
      len_if_padded(item("abc", TestFn{TestFn::StaticBench{noop_bench}})), 3u);
  ZOLT_ASSERT_EQ(
      len_if_padded(item("abc", TestFn{TestFn::StaticBenchAsTest{noop_bench}})),
      0u, "run once as a test");
  ZOLT_ASSERT_EQ(len_if_padded(item(
                     "abcd", TestFn{TestFn::DynamicBench{[](Bencher&) {}}})),
                 4u);

  struct Case {
    std::vector<std::string_view> tests;
    std::vector<std::string_view> benches;
    std::size_t expected;
  };
  // In the third row the 21 characters of the test name are ignored and b::longest gives 10; in
  // the last, two names of 6 tie.
  const Case cases[] = {
      {{}, {}, 0},
      // No name pads: the last test's length, harmless since nothing pads.
      {{"a_long_test_name", "xy"}, {}, 2},
      {{"a_very_long_test_name"}, {"b::short", "b::longest", "b::mid"}, 10},
      {{"t"}, {"b::one", "b::two"}, 6},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    TestList list;
    for (const auto name : c.tests) {
      list.tests.push_back(item(name, TestFn{TestFn::StaticTest{noop}}));
    }
    for (const auto name : c.benches) {
      list.tests.push_back(item(name, TestFn{TestFn::StaticBench{noop_bench}}));
    }
    ZOLT_ASSERT_EQ(name_width(list), c.expected, row);
  }
}

}  // namespace zolt::test::console_tests
