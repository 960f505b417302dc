/*
 * Checks the JSON formatter's output byte for byte, one object to a line. The tests build
 * descriptions, results and state by hand, call the formatter over a terminal sink that writes
 * into a Record, and compare the recorded text. line_of runs a single call and also insists on a
 * single write; tests that need the verdict, two calls in a row or a failing sink drive the
 * formatter themselves. Expected strings include the order of the members and the spaces inside
 * the braces, so changing either breaks the rows.
 */
#include "console/formatters/json.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <zolt/test.hpp>

#include "console/state.hpp"
#include "sinks.hpp"

namespace zolt::test::json_tests {

namespace {

using console_testing::Record;
using console_testing::terminal_sink;

TestDesc named(std::string name) {
  TestDesc desc;
  desc.name = TestName::dynamic_name(std::move(name));
  return desc;
}

// The conversion to unsigned char keeps each byte's value even where char is signed: the char
// '\xff' is -1 there and becomes 255.
std::vector<unsigned char> bytes(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// What one call wrote, checking that it was one line in one write. A
// terminal sink shows that colour is never used.
std::string line_of(const std::function<IoResult<>(JsonFormatter&)>& call) {
  Record record;
  JsonFormatter f(terminal_sink(record));
  // The call has to succeed before its text is looked at; otherwise a failed write would show up
  // only as a confusing mismatch.
  ZOLT_ASSERT(call(f));
  ZOLT_ASSERT_EQ(record.writes, std::size_t{1}, record.text);
  return record.text;
}

}  // namespace

ZOLT_TEST(listing_lines) {
  // The name and the ignore message both hold characters that need escaping, so this one row shows
  // that both members are escaped. The four positions 3, 1, 5 and 2 all differ, so two swapped
  // members would be noticed.
  TestDesc ignored = named("m::\"q\"\t\x1b");
  ignored.ignore = true;
  ignored.ignore_message = "needs\nnetwork";
  ignored.source_path = "src/a.cpp";
  ignored.start_line = 3;
  ignored.start_col = 1;
  ignored.end_line = 5;
  ignored.end_col = 2;
  // The expected total is 3, the two tests plus the one benchmark; the ignored count is reported
  // beside it and not added.
  ConsoleTestDiscoveryState st;
  st.tests = 2;
  st.benchmarks = 1;
  st.ignored = 1;

  struct Case {
    std::function<IoResult<>(JsonFormatter&)> call;
    std::string_view expected;
  };
  const Case cases[] = {
      {[](JsonFormatter& f) { return f.write_discovery_start(); },
       "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"},
      {[&](JsonFormatter& f) {
         return f.write_test_discovered(ignored, "test");
       },
       "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
       "\"m::\\\"q\\\"\\t\\u001b\", \"ignore\": true, \"ignore_message\": "
       "\"needs\\nnetwork\", \"source_path\": \"src/a.cpp\", \"start_line\": "
       "3, \"start_col\": 1, \"end_line\": 5, \"end_col\": 2 }\n"},
      {[](JsonFormatter& f) {
         return f.write_test_discovered(named("b::caf\xc3\xa9"), "benchmark");
       },
       "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": "
       "\"b::caf\xc3\xa9\", \"ignore\": false, \"ignore_message\": \"\", "
       "\"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, "
       "\"end_line\": 0, \"end_col\": 0 }\n"},
      {[&](JsonFormatter& f) { return f.write_discovery_finish(st); },
       "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, "
       "\"benchmarks\": 1, \"total\": 3, \"ignored\": 1 }\n"},
  };
  for (const Case& c : cases) {
    // c refers into the array, so the subtraction gives its index and the first row is named row
    // 1. Looping by value would break this, since a copy does not lie inside cases.
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(line_of(c.call), std::string(c.expected), row);
  }
}

ZOLT_TEST(run_lines_around_the_results) {
  struct Case {
    std::function<IoResult<>(JsonFormatter&)> call;
    std::string_view expected;
  };
  // Without a seed the shuffle_seed member is left out. The second row uses 2^64 - 1, the largest
  // 64-bit value, which has to keep every digit: passing through a double would round it to
  // 18446744073709551616.
  const Case cases[] = {
      {[](JsonFormatter& f) { return f.write_run_start(2, std::nullopt); },
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"},
      {[](JsonFormatter& f) {
         return f.write_run_start(0, 18446744073709551615u);
       },
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, "
       "\"shuffle_seed\": 18446744073709551615 }\n"},
      {[](JsonFormatter& f) { return f.write_test_start(named("a::b")); },
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a::b\" }\n"},
      {[](JsonFormatter& f) { return f.write_timeout(named("a\\b")); },
       "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"a\\\\b\" "
       "}\n"},
      {[](JsonFormatter& f) { return f.write_merged_doctests_times(1.5, 0); },
       "{ \"type\": \"report\", \"total_time\": 1.5, \"compilation_time\": 0 "
       "}\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(line_of(c.call), std::string(c.expected), row);
  }
}

ZOLT_TEST(result_lines_carry_only_the_members_that_apply) {
  // Only ignore_message is set, not ignore. The event comes from the Ignored result, and the
  // message member appears because this text is not empty; the plain ignored row has no such
  // member.
  TestDesc ignored_why = named("t");
  ignored_why.ignore_message = "slow";
  // quiet keeps the default options, under which a passing test's output is dropped, and shown
  // turns display_output on. A failing test's output is printed even with quiet.
  ConsoleTestState quiet;
  ConsoleTestState shown;
  shown.run_options.display_output = true;
  const std::string prefix = "{ \"type\": \"test\", \"name\": \"t\", ";

  struct Case {
    std::string_view label;
    TestDesc desc;
    TestResult result;
    std::optional<TestExecTime> time;
    std::string_view output;
    // A pointer lets the rows share the two states above, which therefore have to outlive the
    // table.
    const ConsoleTestState* state;
    std::string_view members;
  };
  // A Duration here is seconds and nanoseconds, so {0, 1'500'000} prints as 0.0015 and {0,
  // 120'000'000} as 0.12. A missing time omits exec_time, while Duration{} is a time of zero and
  // prints 0. Empty output omits stdout even when output is to be shown. In the last row the
  // invalid byte 0xFF comes out as U+FFFD, bytes EF BF BD, although EscapedString alone passes
  // such bytes through.
  const Case cases[] = {
      {"pass",
       named("t"),
       {TestResult::Passed{}},
       std::nullopt,
       "",
       &quiet,
       "\"event\": \"ok\" }\n"},
      {"pass, 1.5 ms",
       named("t"),
       {TestResult::Passed{}},
       Duration{0, 1'500'000},
       "",
       &quiet,
       "\"event\": \"ok\", \"exec_time\": 0.0015 }\n"},
      {"pass, 2 s",
       named("t"),
       {TestResult::Passed{}},
       Duration{2, 0},
       "",
       &quiet,
       "\"event\": \"ok\", \"exec_time\": 2 }\n"},
      {"pass, 0 s",
       named("t"),
       {TestResult::Passed{}},
       Duration{},
       "",
       &quiet,
       "\"event\": \"ok\", \"exec_time\": 0 }\n"},
      {"pass hides output",
       named("t"),
       {TestResult::Passed{}},
       std::nullopt,
       "hi\n",
       &quiet,
       "\"event\": \"ok\" }\n"},
      {"pass shows output",
       named("t"),
       {TestResult::Passed{}},
       std::nullopt,
       "hi\n",
       &shown,
       "\"event\": \"ok\", \"stdout\": \"hi\\n\" }\n"},
      {"fail shows output",
       named("t"),
       {TestResult::Failed{}},
       std::nullopt,
       "hi\n",
       &quiet,
       "\"event\": \"failed\", \"stdout\": \"hi\\n\" }\n"},
      {"fail without output",
       named("t"),
       {TestResult::Failed{}},
       std::nullopt,
       "",
       &shown,
       "\"event\": \"failed\" }\n"},
      {"message with line feeds",
       named("t"),
       {TestResult::FailedWithMessage{"one\n\"two\""}},
       Duration{1, 0},
       "out",
       &quiet,
       "\"event\": \"failed\", \"exec_time\": 1, \"stdout\": \"out\", "
       "\"message\": \"one\\n\\\"two\\\"\" }\n"},
      {"ignored with a message",
       ignored_why,
       {TestResult::Ignored{}},
       std::nullopt,
       "",
       &quiet,
       "\"event\": \"ignored\", \"message\": \"slow\" }\n"},
      {"ignored",
       named("t"),
       {TestResult::Ignored{}},
       std::nullopt,
       "",
       &quiet,
       "\"event\": \"ignored\" }\n"},
      {"time limit",
       named("t"),
       {TestResult::FailedTimeLimit{}},
       Duration{0, 120'000'000},
       "x",
       &quiet,
       "\"event\": \"failed\", \"exec_time\": 0.12, \"stdout\": \"x\", "
       "\"reason\": \"time limit exceeded\" }\n"},
      {"invalid UTF-8 output",
       named("t"),
       {TestResult::Failed{}},
       std::nullopt,
       "a\xff\x1b",
       &quiet,
       "\"event\": \"failed\", \"stdout\": \"a\xef\xbf\xbd\\u001b\" }\n"},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> out = bytes(c.output);
    // The members in each row start after the name, so prefix is put in front to rebuild the whole
    // line.
    ZOLT_ASSERT_EQ(line_of([&](JsonFormatter& f) {
                     return f.write_result(c.desc, c.result, c.time, out,
                                           *c.state);
                   }),
                   prefix + std::string(c.members), c.label);
  }
}

ZOLT_TEST(benchmark_lines_have_their_own_shape) {
  BenchSamples samples;
  // The deviation is the spread between the extremes, not a statistical deviation: 1500.25 - 1000
  // gives the 500.25 expected below. The median is printed as it is.
  samples.ns_iter_summary.median = 1234.5;
  samples.ns_iter_summary.min = 1000;
  samples.ns_iter_summary.max = 1500.25;
  ConsoleTestState shown;
  shown.run_options.display_output = true;
  const std::vector<unsigned char> out = bytes("printed");
  const std::string head =
      "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1234.5, "
      "\"deviation\": 500.25";
  // A throughput of 0 omits mib_per_second, and 12 adds it as the last member.
  for (const std::uint64_t mb : {std::uint64_t{0}, std::uint64_t{12}}) {
    samples.mb_per_sec = mb;
    // Neither the time nor the output shows, whatever the options.
    const std::string line = line_of([&](JsonFormatter& f) {
      return f.write_result(named("b"), {TestResult::Bench{samples}},
                            Duration{3, 0}, out, shown);
    });
    ZOLT_ASSERT_EQ(line,
                   head + (mb == 0 ? "" : ", \"mib_per_second\": 12") + " }\n");
  }
}

ZOLT_TEST(the_suite_end_line_holds_the_verdict_and_the_counts) {
  ConsoleTestState ok;
  ok.passed = 3;
  ok.ignored = 2;
  ok.measured = 1;
  ok.filtered_out = 7;
  ok.exec_time = Duration{0, 250'000'000};
  // This state leaves exec_time unset, so its line ends after filtered_out. With failed at 1 the
  // verdict is false and the event is failed; the test listed under time_limit_failures is not
  // named in the line.
  ConsoleTestState time_limit;
  time_limit.failed = 1;
  time_limit.time_limit_failures.emplace_back(named("slow"), bytes(""));

  struct Case {
    const ConsoleTestState* state;
    bool success;
    std::string_view expected;
  };
  const Case cases[] = {
      {&ok, true,
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": "
       "0, \"ignored\": 2, \"measured\": 1, \"filtered_out\": 7, "
       "\"exec_time\": 0.25 }\n"},
      {&time_limit, false,
       "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, "
       "\"failed\": 1, \"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 "
       "}\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    JsonFormatter f(terminal_sink(record));
    auto verdict = f.write_run_finish(*c.state);
    // Two separate questions are asked here: whether the line could be written, and then whether
    // the run passed. A failed run is still a successful write, so the second row holds a value,
    // and that value is false.
    ZOLT_ASSERT(verdict, row);
    ZOLT_ASSERT_EQ(verdict.value(), c.success, row);
    ZOLT_ASSERT_EQ(record.text, std::string(c.expected), row);
  }
}

ZOLT_TEST(an_empty_run_is_two_lines) {
  Record record;
  JsonFormatter f(terminal_sink(record));
  ConsoleTestState st;
  // Assigning Duration{} makes the time present and zero, which is why the expected line still has
  // an exec_time of 0. A run without tests counts as passed.
  st.exec_time = Duration{};
  ZOLT_ASSERT(f.write_run_start(0, std::nullopt));
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(verdict && verdict.value());
  ZOLT_ASSERT_EQ(record.text,
                 std::string("{ \"type\": \"suite\", \"event\": \"started\", "
                             "\"test_count\": 0 }\n"
                             "{ \"type\": \"suite\", \"event\": \"ok\", "
                             "\"passed\": 0, \"failed\": 0, \"ignored\": 0, "
                             "\"measured\": 0, \"filtered_out\": 0, "
                             "\"exec_time\": 0 }\n"));
}

ZOLT_TEST(a_write_error_is_returned) {
  Record record;
  // With no write allowed before the failure, the very first one reports io_error and nothing is
  // recorded.
  record.writes_before_failure = 0;
  JsonFormatter f(terminal_sink(record));
  auto started = f.write_run_start(1, std::nullopt);
  ZOLT_ASSERT(!started);
  ZOLT_ASSERT_EQ(started.error().code, std::errc::io_error);
  // Finishing after the failed start has to give an error too, not a verdict: an empty state would
  // otherwise count as a passed run.
  ZOLT_ASSERT(!f.write_run_finish(ConsoleTestState{}));
  ZOLT_ASSERT_EQ(record.text, std::string());
}

}  // namespace zolt::test::json_tests
