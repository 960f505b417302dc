/*
 * Pins the XML that JunitFormatter writes. By default the formatter puts out the declaration when
 * the run starts, holds finished tests back, and writes the suite with their elements when
 * write_run_finish is called; that call also empties the store, even when a write fails. The
 * default form is compared in full, while the Audience::File form has attributes that differ from
 * run to run, which without_varying masks first. The last test cuts off memory after each possible
 * number of allocations and requires that a test is either reported whole or not at all.
 */
#include "console/formatters/junit.hpp"

#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>
#include <zolt/test.hpp>

#include "console/state.hpp"
#include "sinks.hpp"
#include "support/allocation_limit.hpp"

namespace zolt::test::junit_tests {

namespace {

using console_testing::Record;
using console_testing::terminal_sink;

TestDesc named(std::string name, TestType type = TestType::Unit) {
  TestDesc desc;
  desc.name = TestName::dynamic_name(std::move(name));
  desc.test_type = type;
  return desc;
}

std::vector<unsigned char> bytes(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// No newline follows the declaration: the suite starts on the same line, and the newline in TAIL
// is the only one in the default report.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string TAIL =
    "<system-out/><system-err/></testsuite></testsuites>\n";

std::string suite_start(std::uint64_t failed, std::uint64_t total,
                        std::uint64_t ignored) {
  return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
         "errors=\"0\" failures=\"" +
         std::to_string(failed) + "\" tests=\"" + std::to_string(total) +
         "\" skipped=\"" + std::to_string(ignored) + "\" >";
}

// The testcase elements of a run of one result, between the testsuite's
// start and the report's tail.
std::string testcases_of(const TestDesc& desc, const TestResult& result,
                         std::optional<TestExecTime> time,
                         std::string_view output, bool display_output) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  ConsoleTestState st;
  // Only the total is set, so the expected head has 0 failures even for a failed result: these
  // counts are read from the state and not from the results.
  st.total = 1;
  st.run_options.display_output = display_output;
  ZOLT_ASSERT(f.write_run_start(1, std::nullopt));
  ZOLT_ASSERT(f.write_result(desc, result, time, bytes(output), st));
  ZOLT_ASSERT(f.write_run_finish(st));
  const std::string head = DECLARATION + suite_start(0, 1, 0);
  ZOLT_ASSERT(record.text.starts_with(head), record.text);
  ZOLT_ASSERT(record.text.ends_with(TAIL), record.text);
  return record.text.substr(head.size(),
                            record.text.size() - head.size() - TAIL.size());
}

}  // namespace

ZOLT_TEST(class_and_test_names_follow_the_test_type) {
  struct Case {
    std::string name;
    TestType type;
    std::string class_name;
    std::string test_name;
  };
  // Unit names split at the last separator: a::::b has separators at positions 1 and 3, giving a::
  // and b, while a:::b has one at position 1, which leaves :b. Without a separator the class is
  // crate. Doc names split at the first spaced hyphen and both parts are trimmed, so a later
  // hyphen stays in the test name. Integration and unknown types keep the whole name under a fixed
  // class.
  const Case cases[] = {
      {"net::tests::parse", TestType::Unit, "net::tests", "parse"},
      {"parse", TestType::Unit, "crate", "parse"},
      // Separators are found left to right without overlap.
      {"a:::b", TestType::Unit, "a", ":b"},
      {"a::::b", TestType::Unit, "a::", "b"},
      {"a::", TestType::Unit, "a", ""},
      {"::a", TestType::Unit, "", "a"},
      {"net::tests::parse", TestType::Integration, "integration",
       "net::tests::parse"},
      {"src/parser - Parser::new (line 12)", TestType::Doc, "src/parser",
       "Parser::new (line 12)"},
      {"  src/a  -  f  ", TestType::Doc, "src/a", "f"},
      {"src/a - X - y (line 3)", TestType::Doc, "src/a", "X - y (line 3)"},
      {" no separator ", TestType::Doc, "doctest", "no separator"},
      {"a::b", TestType::Unknown, "unknown", "a::b"},
  };
  for (const Case& c : cases) {
    const auto [class_name, test_name] =
        parse_class_name(named(c.name, c.type));
    ZOLT_ASSERT_EQ(class_name, c.class_name, c.name);
    ZOLT_ASSERT_EQ(test_name, c.test_name, c.name);
  }
}

ZOLT_TEST(an_empty_run_is_one_line) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  ConsoleTestState st;
  st.exec_time = Duration{1, 0};
  ZOLT_ASSERT(f.write_run_start(0, 7));
  ZOLT_ASSERT_EQ(record.text, DECLARATION, "the declaration comes first");
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(verdict && verdict.value());
  ZOLT_ASSERT_EQ(record.text, DECLARATION + suite_start(0, 0, 0) + TAIL);
}

ZOLT_TEST(each_result_becomes_its_testcase_element) {
  BenchSamples samples;
  // Differs from the 9 s passed with the benchmark row, so the expected 12345.5 can only come from
  // this sum.
  samples.ns_iter_summary.sum = 12345.5;
  // 1,500,000 ns is 0.0015 s; times are written in seconds without trailing zeros, and as 0 when
  // absent.
  const Duration ms_1_5{0, 1'500'000};
  struct Case {
    std::string_view label;
    TestDesc desc;
    TestResult result;
    std::optional<TestExecTime> time;
    std::string_view output;
    bool display_output;
    std::string_view expected;
  };
  // Output of a passed test appears only if display_output is set; that of a plain failure appears
  // regardless. Each newline in it closes the CDATA section, becomes a character reference and
  // opens a new section, so "hi" plus a newline leaves an empty section at the end. A sequence
  // that would end CDATA early is split across two sections. The escape character and the byte
  // 0xff each become U+FFFD, which is ef bf bd in UTF-8.
  const Case cases[] = {
      {"pass",
       named("m::t"),
       {TestResult::Passed{}},
       std::nullopt,
       "",
       true,
       "<testcase classname=\"m\" name=\"t\" time=\"0\"/>"},
      {"pass, output hidden",
       named("t"),
       {TestResult::Passed{}},
       Duration{1, 500'000'000},
       "hi\n",
       false,
       "<testcase classname=\"crate\" name=\"t\" time=\"1.5\"/>"},
      {"pass, output shown",
       named("t"),
       {TestResult::Passed{}},
       ms_1_5,
       "hi\n",
       true,
       "<testcase classname=\"crate\" name=\"t\" time=\"0.0015\">"
       "<system-out><![CDATA[hi]]>&#xA;<![CDATA[]]></system-out></testcase>"},
      {"fail",
       named("t"),
       {TestResult::Failed{}},
       Duration{2, 0},
       "",
       false,
       "<testcase classname=\"crate\" name=\"t\" time=\"2\">"
       "<failure type=\"assert\"/></testcase>"},
      {"fail, output always shown",
       named("t"),
       {TestResult::Failed{}},
       std::nullopt,
       "a]]>b",
       false,
       "<testcase classname=\"crate\" name=\"t\" time=\"0\">"
       "<failure type=\"assert\"/><system-out><![CDATA[a]]]]><![CDATA[>b]]>"
       "</system-out></testcase>"},
      {"message",
       named("a&b::<t>"),
       {TestResult::FailedWithMessage{"one\n\"two\" & <three>"}},
       std::nullopt,
       "",
       false,
       "<testcase classname=\"a&amp;b\" name=\"&lt;t&gt;\" time=\"0\">"
       "<failure message=\"one&#xA;&quot;two&quot; &amp; &lt;three&gt;\" "
       "type=\"assert\"/></testcase>"},
      {"time limit drops the output",
       named("t"),
       {TestResult::FailedTimeLimit{}},
       ms_1_5,
       "out",
       true,
       "<testcase classname=\"crate\" name=\"t\" time=\"0.0015\">"
       "<failure type=\"timeout\"/></testcase>"},
      {"benchmark time is its summed ns/iter",
       named("b::x"),
       {TestResult::Bench{samples}},
       Duration{9, 0},
       "out",
       true,
       "<testcase classname=\"benchmark::b\" name=\"x\" time=\"12345.5\" />"},
      {"ignored tests are left out",
       named("t"),
       {TestResult::Ignored{}},
       std::nullopt,
       "out",
       true,
       ""},
      {"integration",
       named("a::b", TestType::Integration),
       {TestResult::Passed{}},
       std::nullopt,
       "",
       false,
       "<testcase classname=\"integration\" name=\"a::b\" time=\"0\"/>"},
      {"output XML cannot hold",
       named("t"),
       {TestResult::Failed{}},
       std::nullopt,
       "\x1b[1m\xff\n",
       false,
       "<testcase classname=\"crate\" name=\"t\" time=\"0\">"
       "<failure type=\"assert\"/><system-out><![CDATA[\xef\xbf\xbd[1m"
       "\xef\xbf\xbd]]>&#xA;<![CDATA[]]></system-out></testcase>"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(
        testcases_of(c.desc, c.result, c.time, c.output, c.display_output),
        std::string(c.expected), c.label);
  }
}

ZOLT_TEST(the_suite_counts_come_from_the_state_and_results_are_kept_copies) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  ConsoleTestState st;
  ZOLT_ASSERT(f.write_run_start(5, std::nullopt));
  {
    // The formatter keeps its own copies: the caller's go away.
    TestDesc failing = named("z::fails");
    std::vector<unsigned char> out = bytes("x\n");
    ZOLT_ASSERT(
        f.write_result(failing, {TestResult::Failed{}}, std::nullopt, out, st));
  }
  // Adds no element to this report but is still counted as skipped, since that number comes from
  // st.ignored.
  ZOLT_ASSERT(f.write_result(named("a::ignored"), {TestResult::Ignored{}},
                             std::nullopt, {}, st));
  ZOLT_ASSERT(f.write_result(named("b::passes"), {TestResult::Passed{}},
                             std::nullopt, {}, st));
  // Set only after the results were handed over, which shows that the counts are read when the
  // report is written. The total of 5 is printed as given, though three results came in.
  st.total = 5;
  st.failed = 1;
  st.ignored = 1;
  st.passed = 1;
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(verdict);
  // One failure in the state makes the verdict false, although the writing itself succeeded.
  ZOLT_ASSERT(!verdict.value());
  // z::fails stays ahead of b::passes: elements keep the order in which the results arrived.
  ZOLT_ASSERT_EQ(
      record.text,
      DECLARATION + suite_start(1, 5, 1) +
          "<testcase classname=\"z\" name=\"fails\" time=\"0\"><failure "
          "type=\"assert\"/><system-out><![CDATA[x]]>&#xA;<![CDATA[]]>"
          "</system-out></testcase>"
          "<testcase classname=\"b\" name=\"passes\" time=\"0\"/>" +
          TAIL);

  // The report took the results with it.
  record.text.clear();
  // A second finish has no elements left to write, and no declaration either, because that belongs
  // to write_run_start.
  ZOLT_ASSERT(f.write_run_finish(ConsoleTestState{}));
  ZOLT_ASSERT_EQ(record.text, suite_start(0, 0, 0) + TAIL);
}

ZOLT_TEST(listing_is_not_implemented) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  const IoResult<> results[] = {
      f.write_discovery_start(),
      f.write_test_discovered(named("t"), "test"),
      f.write_discovery_finish(ConsoleTestDiscoveryState{}),
  };
  for (const IoResult<>& r : results) {
    const std::string row = "row " + std::to_string(&r - results + 1);
    ZOLT_ASSERT(!r, row);
    ZOLT_ASSERT_EQ(r.error().code, std::errc::no_such_file_or_directory, row);
    ZOLT_ASSERT_EQ(r.error().message, std::string("not yet implemented!"), row);
  }
  ZOLT_ASSERT_EQ(record.text, std::string());
}

ZOLT_TEST(nothing_is_written_while_tests_run) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  const ConsoleTestState st{};
  ZOLT_ASSERT(f.write_test_start(named("t")));
  ZOLT_ASSERT(f.write_timeout(named("t")));
  ZOLT_ASSERT(f.write_result(named("t"), {TestResult::Failed{}}, std::nullopt,
                             bytes("x"), st));
  ZOLT_ASSERT_EQ(record.text, std::string());
}

ZOLT_TEST(a_write_error_ends_the_report_and_drops_the_rest) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  ConsoleTestState st;
  ZOLT_ASSERT(
      f.write_result(named("a"), {TestResult::Passed{}}, std::nullopt, {}, st));
  // The two writes let through add up to the suite's start, so the one that fails comes before any
  // testcase text. The declaration is absent because write_run_start was not called.
  record.writes_before_failure = 2;
  auto verdict = f.write_run_finish(st);
  ZOLT_ASSERT(!verdict);
  ZOLT_ASSERT_EQ(verdict.error().code, std::errc::io_error);
  ZOLT_ASSERT_EQ(record.text, suite_start(0, 0, 0));

  record.writes_before_failure = static_cast<std::size_t>(-1);
  record.text.clear();
  ZOLT_ASSERT(f.write_run_finish(st));
  ZOLT_ASSERT(record.text.find("<testcase") == std::string::npos,
              "the dropped entries stay dropped");
}

ZOLT_TEST(merged_doctest_times_are_a_line_of_their_own) {
  Record record;
  JunitFormatter f(terminal_sink(record));
  ZOLT_ASSERT(f.write_merged_doctests_times(1.5, 0));
  ZOLT_ASSERT_EQ(record.text,
                 std::string("<report total_time=\"1.5\" "
                             "compilation_time=\"0\"></report>\n"));
}

// A report file: attributes whose values vary are cut out before comparing.
std::string without_varying(std::string text) {
  // The leading space makes only whole attribute names match, so a name such as total_time would
  // be left alone.
  for (const std::string_view name :
       {" time=\"", " timestamp=\"", " hostname=\""}) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + 1)) {
      const std::size_t value = at + name.size();
      const std::size_t end = text.find('"', value);
      // A value of exactly 0 is left in place, so the comparison still covers tests without a
      // measured time: 1.5 becomes V, 0 stays 0.
      if (text.compare(value, end - value, "0") == 0) continue;
      text.replace(value, end - value, "V");
    }
  }
  return text;
}

ZOLT_TEST(a_report_file_has_a_suite_per_round_skips_and_the_errors_at_the_end) {
  Record record;
  JunitFormatter f(terminal_sink(record), Audience::File);
  ConsoleTestState st;
  st.per_round = 2;
  st.total = 4;
  // The expected text has this error in the second suite and in the overall count, but not in the
  // first suite.
  st.errors = 1;
  ZOLT_ASSERT(f.write_run_start(2, std::nullopt));
  for (std::uint32_t round : {1u, 2u}) {
    // Rounds count from 1 while suite ids count from 0. The suite name carries the 5 as given,
    // though the run ends after two rounds; the 9 does not appear in the expected report.
    ZOLT_ASSERT(f.write_round_start(round, 5, std::uint64_t{9}));
    CompletedTest skipped{TestId{0},
                          named("a::skips"),
                          TestResult{TestResult::Ignored{}},
                          std::nullopt,
                          {}};
    // A file gets an element for a skipped test, where the default report has none.
    ZOLT_ASSERT(f.write_completed(skipped, std::nullopt, st));
    CompletedTest failed{TestId{1}, named("b"),
                         TestResult{TestResult::Failed{}}, Duration{0, 5},
                         bytes("out\n")};
    // No failure detail is given here, so the element uses the word "failed" for both its message
    // and its body.
    ZOLT_ASSERT(f.write_completed(failed, failed.exec_time, st));
  }
  // st.failed and st.ignored are still 0, yet the file shows 2 failures and 2 skips, so in a file
  // these counts come from the tests handed in.
  ZOLT_ASSERT(f.write_run_finish(st));
  // {R}, {I} and {E} hold the places of the round, the suite id and the error count, the parts in
  // which the two suites differ after masking.
  const std::string round_suite =
      "<testsuite name=\"test (round {R} of 5)\" package=\"test\" "
      "id=\"{I}\" errors=\"{E}\" failures=\"1\" tests=\"2\" "
      "skipped=\"1\" time=\"V\" timestamp=\"V\" hostname=\"V\" >"
      "<testcase classname=\"a\" name=\"skips\" time=\"0\"><skipped/>"
      "</testcase><testcase classname=\"crate\" name=\"b\" time=\"V\">"
      "<failure message=\"failed\" type=\"assertion\">failed</failure>"
      "<system-out><![CDATA[out]]>&#xA;<![CDATA[]]></system-out></testcase>"
      "<system-out/><system-err/></testsuite>";
  std::string expected = DECLARATION +
                         "<testsuites tests=\"4\" failures=\"2\" "
                         "errors=\"1\" skipped=\"2\" time=\"V\">";
  for (const auto& [r, i, e] : {std::tuple{"1", "0", "0"}, {"2", "1", "1"}}) {
    std::string suite = round_suite;
    suite.replace(suite.find("{R}"), 3, r);
    suite.replace(suite.find("{I}"), 3, i);
    suite.replace(suite.find("{E}"), 3, e);
    expected += suite;
  }
  expected += "</testsuites>\n";
  ZOLT_ASSERT_EQ(without_varying(record.text), expected);
}

// A run whose memory ran out while a test's element was made goes on (the
// harness, or the death report, finishes the report later): the report
// then lacks that test, whole, and counts it nowhere.
ZOLT_TEST(a_test_whose_element_ran_out_of_memory_is_left_out_whole) {
  const auto with = [](std::string text) {
    return std::vector<unsigned char>(text.begin(), text.end());
  };
  TestDesc skipped_desc = named("a::skipped");
  skipped_desc.ignore_message = "needs a GPU, which this machine lacks";
  const FailureDetail detail{FailureKind::Crash, "crashed: SIGSEGV",
                             std::string(300, 'r')};
  // A plain pass, a pass after a failed attempt, a skip, and a failure with detail and an earlier
  // attempt need elements with different parts; the long strings do not fit inside a std::string
  // object, so copying them allocates.
  const CompletedTest cases[] = {
      {TestId{1},
       named("m::passes"),
       TestResult{TestResult::Passed{}},
       Duration{0, 5},
       {}},
      {TestId{1},
       named("m::flaky"),
       TestResult{TestResult::Passed{}},
       Duration{0, 5},
       with("out\n"),
       std::nullopt,
       {FailedAttempt{detail, Duration{0, 7}, with(std::string(200, 'o'))}}},
      {TestId{1},
       std::move(skipped_desc),
       TestResult{TestResult::Ignored{}},
       std::nullopt,
       {}},
      {TestId{1},
       named("m::fails"),
       TestResult{TestResult::Failed{}},
       Duration{1, 0},
       with(std::string(500, 'x') + "\n"),
       detail,
       {FailedAttempt{detail, Duration{0, 3}, {}}}},
  };
  const CompletedTest first{TestId{0},
                            named("z::first"),
                            TestResult{TestResult::Passed{}},
                            Duration{0, 1},
                            {}};
  for (const Audience audience : {Audience::File, Audience::Console}) {
    // The report of `first` alone, and of `first` and `test`, against what
    // a run that ran out of memory half-way through `test` leaves.
    const auto report = [&](const CompletedTest* test, std::size_t limit,
                            bool* refused) {
      Record record;
      JunitFormatter f(terminal_sink(record), audience);
      ConsoleTestState st;
      // Fixed at 2 even for the report of first alone, so the state cannot cause a difference
      // between the reports.
      st.total = 2;
      ZOLT_ASSERT(f.write_run_start(2, std::nullopt));
      ZOLT_ASSERT(f.write_completed(first, first.exec_time, st));
      if (test != nullptr) {
        bool threw = false;
        {
          // The limit lives in this inner block so that it covers write_completed alone; the
          // assertions and write_run_finish may allocate too and must not be refused.
          testing::AllocationLimit allowed(limit);
          try {
            (void)f.write_completed(*test, test->exec_time, st);
          } catch (const std::bad_alloc&) {
            threw = true;
          }
          *refused = allowed.refused();
        }
        // A refused allocation must reach the caller as std::bad_alloc, and no such exception may
        // come without a refusal.
        ZOLT_ASSERT_EQ(threw, *refused);
      }
      ZOLT_ASSERT(f.write_run_finish(st));
      return without_varying(record.text);
    };
    bool refused = false;
    const std::string alone = report(nullptr, 0, &refused);
    for (const CompletedTest& test : cases) {
      // The console's report leaves skipped tests out.
      if (audience == Audience::Console &&
          std::holds_alternative<TestResult::Ignored>(test.result.value)) {
        continue;
      }
      const std::string label =
          std::string(test.desc.name.as_slice()) +
          (audience == Audience::File ? " in a file" : " on the console");
      const std::string whole =
          report(&test, std::numeric_limits<std::size_t>::max(), &refused);
      // Makes sure the test adds something to the report, since otherwise cut and alone would
      // match without proving anything.
      ZOLT_ASSERT(!refused && whole != alone, label);
      std::size_t limit = 0;
      // Each pass allows one allocation more, so the refusal moves through the call step by step:
      // a call that needs 7 allocations is refused at limits 0 to 6 and completes at 7. The bound
      // of 1000 ends the loop if the call keeps being refused.
      for (; limit < 1000; ++limit) {
        const std::string cut = report(&test, limit, &refused);
        if (!refused) {
          ZOLT_ASSERT_EQ(cut, whole, label);
          break;
        }
        ZOLT_ASSERT_EQ(cut, alone,
                       label + ", memory out after " + std::to_string(limit) +
                           " allocations");
      }
      // Above 0 means at least one refusal was tried, and below 1000 means the loop ended at a
      // whole report.
      ZOLT_ASSERT(limit > 0 && limit < 1000, label);
    }
  }
}

}  // namespace zolt::test::junit_tests
