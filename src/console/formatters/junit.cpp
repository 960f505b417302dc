#include "console/formatters/junit.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "console/formatters/xml_escape.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

// Where the last separator starts when they are found left to right
// without overlap ("a:::b" splits as "a" and ":b"), or npos.
std::size_t last_split(std::string_view s, std::string_view sep) {
  std::size_t last = std::string_view::npos;
  // Resuming behind the whole separator is what rules out overlaps: in "a:::b" the match at 1
  // moves the search on to 3, where only "b" is left, so 1 is returned. Searching from the right
  // would give 2 and split off "a:" instead. `sep` must not be empty, or the search would never
  // advance.
  for (std::size_t at = s.find(sep); at != std::string_view::npos;
       at = s.find(sep, at + sep.size())) {
    last = at;
  }
  return last;
}

// The report is one line: a fragment with a line feed is a bug here.
void check_one_line(std::string_view fragment) {
  if (fragment.find('\n') != std::string_view::npos) {
    panic_here("internal error: a JUnit report fragment holds a line feed");
  }
}

// Seconds as the shortest text that reads back as the same double. Most
// reports hold only unmeasured times.
std::string seconds(const Duration& d) {
  // Callers turn a missing time into Duration{}, so an unmeasured test arrives here as zero and
  // skips the floating-point formatting.
  if (d == Duration{}) return "0";
  return format_shortest(d.as_secs_f64());
}

// "<testcase classname="{}" name="{}" time="{}"", left open.
std::string testcase_start(std::string_view class_prefix,
                           const std::pair<std::string, std::string>& cn,
                           std::string_view time) {
  // Only the two names are escaped. `class_prefix` and `time` go in as they are, so they must be
  // text that needs no escaping, such as "benchmark::" or a formatted number. The tag stays open
  // so that the caller can end it with "/>" or go on with child elements.
  std::string s = "<testcase classname=\"";
  s += class_prefix;
  append_xml_attribute(s, cn.first);
  s += "\" name=\"";
  append_xml_attribute(s, cn.second);
  s += "\" time=\"";
  s += time;
  s += '"';
  return s;
}

// `attribute="value"`, the value escaped, after a space.
void append_attribute(std::string& out, std::string_view name,
                      std::string_view value) {
  // The leading space lets calls follow each other directly after an element name. `name` is not
  // escaped, so it must be a valid attribute name already.
  out += ' ';
  out += name;
  out += "=\"";
  append_xml_attribute(out, value);
  out += '"';
}

// Captured output as a system-out element, or nothing when there is none.
void append_system_out(std::string& out, std::span<const unsigned char> bytes) {
  if (bytes.empty()) return;
  out += "<system-out>";
  out += str_to_cdata(xml_text(std::string_view(
      reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  out += "</system-out>";
}

// Appends what `build` writes to `out` whole or not at all: should it run
// out of memory half-way, `out` is cut back to where it was, so that a
// report finished after that lacks the test rather than holding half an
// element.
template <class F>
void append_whole(std::string& out, F&& build) {
  const std::size_t before = out.size();
  try {
    build(out);
  } catch (...) {
    out.resize(before);
    throw;
  }
}

// A failed attempt's element: <flakyFailure> or <rerunFailure>.
void append_attempt(std::string& out, std::string_view element,
                    const FailedAttempt& attempt) {
  std::string text = "<";
  text += element;
  append_attribute(text, "message", attempt.failure.message);
  append_attribute(text, "type", failure_kind_name(attempt.failure.kind));
  text += "><stackTrace>";
  append_xml_attribute(text, attempt.failure.report);
  text += "</stackTrace>";
  check_one_line(text);
  out += text;
  append_system_out(out, attempt.output);
  out += "</";
  out += element;
  out += '>';
}

// A report file's testcase element for `test`.
void write_file_testcase(std::string& out, const CompletedTest& test,
                         const std::optional<TestExecTime>& exec_time,
                         bool display_output) {
  const TestResult& result = test.result;
  const auto cn = parse_class_name(test.desc);
  if (const auto* bench = std::get_if<TestResult::Bench>(&result.value)) {
    // As the console has it: the summed nanoseconds per iteration.
    std::string element = testcase_start(
        "benchmark::", cn, format_shortest(bench->samples.ns_iter_summary.sum));
    element += " />";
    check_one_line(element);
    out += element;
    return;
  }
  // A test that ran more than once took the time of all its attempts.
  Duration time = exec_time.value_or(Duration{});
  for (const FailedAttempt& a : test.retried) {
    const std::uint64_t nanos = std::uint64_t{time.nanos} + a.time.nanos;
    time = Duration{time.secs + a.time.secs + nanos / 1'000'000'000u,
                    static_cast<std::uint32_t>(nanos % 1'000'000'000u)};
  }
  std::string start = testcase_start("", cn, seconds(time));
  check_one_line(start);
  out += start;
  if (std::holds_alternative<TestResult::Ignored>(result.value)) {
    out += "><skipped";
    if (test.desc.ignore_message) {
      std::string message;
      append_attribute(message, "message", *test.desc.ignore_message);
      check_one_line(message);
      out += message;
    }
    out += "/></testcase>";
    return;
  }
  if (!result.is_failure()) {
    const bool output = display_output && !test.stdout.empty();
    if (test.retried.empty() && !output) {
      out += "/>";
      return;
    }
    out += '>';
    for (const FailedAttempt& a : test.retried)
      append_attempt(out, "flakyFailure", a);
    if (output) append_system_out(out, test.stdout);
    out += "</testcase>";
    return;
  }
  const FailureDetail failure = failure_detail(test);
  std::string element = "><failure";
  append_attribute(element, "message", failure.message);
  append_attribute(element, "type", failure_kind_name(failure.kind));
  element += '>';
  append_xml_attribute(element, failure.report);
  element += "</failure>";
  check_one_line(element);
  out += element;
  for (const FailedAttempt& a : test.retried)
    append_attempt(out, "rerunFailure", a);
  // As on the console, a test over its time limit shows no output.
  if (!std::holds_alternative<TestResult::FailedTimeLimit>(result.value)) {
    append_system_out(out, test.stdout);
  }
  out += "</testcase>";
}

// Shared by the three discovery operations, so that a listing sent here fails with an error
// instead of quietly producing an empty document.
IoError not_implemented() {
  return IoError::with_message(std::errc::no_such_file_or_directory,
                               "not yet implemented!");
}

}  // namespace

std::pair<std::string, std::string> parse_class_name_unit(
    std::string_view name) {
  // "a::b::c" gives the class "a::b" and the name "c". A test at the top level has no path to
  // show, so "c" alone gets the class "crate".
  const std::size_t last = last_split(name, "::");
  if (last == std::string_view::npos) return {"crate", std::string(name)};
  return {std::string(name.substr(0, last)),
          std::string(name.substr(last + 2))};
}

std::pair<std::string, std::string> parse_class_name_integration(
    std::string_view name) {
  return {"integration", std::string(name)};
}

std::pair<std::string, std::string> parse_class_name_doc(
    std::string_view name) {
  constexpr std::string_view SEP = " - ";
  // "file - item" is the usual form. Without a separator the class says
  // what the test is; with several, the file is taken to end at the first
  // and the item keeps the rest, separators and all.
  const std::size_t first = name.find(SEP);
  if (first == std::string_view::npos) {
    return {"doctest", std::string(trim_whitespace(name))};
  }
  // "a.md - b - c" gives "a.md" and "b - c". Both halves are trimmed, so extra blanks around the
  // separator do not end up in the names.
  return {std::string(trim_whitespace(name.substr(0, first))),
          std::string(trim_whitespace(name.substr(first + SEP.size())))};
}

std::pair<std::string, std::string> parse_class_name(const TestDesc& desc) {
  const std::string_view name = desc.name.as_slice();
  switch (desc.test_type) {
    case TestType::Unit:
      return parse_class_name_unit(name);
    case TestType::Integration:
      return parse_class_name_integration(name);
    case TestType::Doc:
      return parse_class_name_doc(name);
    case TestType::Unknown:
      return {"unknown", std::string(name)};
  }
  // Reached only by a value outside the enumerators above; without it such a value would run off
  // the end of a function that must return something.
  return {"unknown", std::string(name)};
}

JunitFormatter::JunitFormatter(OutputLocation output, Audience audience)
    : output_(std::move(output)), file_(audience == Audience::File) {
  // A file report has a suite from the beginning, because the code that adds results takes
  // suites_.back() without checking for an empty vector.
  if (file_) start_suite();
}

// Each suite keeps two clocks. `start`, set by its member initializer, measures durations, while
// the wall clock taken here serves only the timestamp attribute. It is cut to whole seconds, and
// is 0 if the clock cannot be read.
void JunitFormatter::start_suite() {
  Suite& suite = suites_.emplace_back();
  suite.started_secs = wall_clock_nanos().value_or(0) / 1'000'000'000u;
}

// Collects text for the console report; write_message makes the same check but sends its text to
// the output at once. A file report collects in its suite's own string instead.
void JunitFormatter::add_message(std::string_view text) {
  check_one_line(text);
  results_ += text;
}

IoResult<> JunitFormatter::write_message(std::string_view text) {
  check_one_line(text);
  return output_.write_all(text);
}

void JunitFormatter::add_cdata(std::span<const unsigned char> stdout) {
  const std::string_view bytes(reinterpret_cast<const char*>(stdout.data()),
                               stdout.size());
  // Passing through add_message means that a line feed still present after both conversions panics
  // here rather than splitting the report over two lines.
  add_message(str_to_cdata(xml_text(bytes)));
}

IoResult<> JunitFormatter::write_discovery_start() {
  return Err{not_implemented()};
}

IoResult<> JunitFormatter::write_test_discovered(
    const TestDesc& /*desc*/, std::string_view /*test_type*/) {
  return Err{not_implemented()};
}

IoResult<> JunitFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& /*state*/) {
  return Err{not_implemented()};
}

IoResult<> JunitFormatter::write_run_start(
    std::size_t /*test_count*/, std::optional<std::uint64_t> /*shuffle_seed*/) {
  if (file_) {
    // The run starts now, not when its report was opened.
    suites_.clear();
    // Leaves exactly one suite, its round still 0, which write_round_start then claims for the
    // first round of a repeated run.
    start_suite();
  }
  // The rest of the report follows on this line when the run finishes.
  ZOLT_TRY(write_message("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  // No result is written before the run finishes, so without this flush the declaration could sit
  // in a buffer all that time.
  return output_.flush();
}

IoResult<> JunitFormatter::write_test_start(const TestDesc& /*desc*/) {
  return {};
}

IoResult<> JunitFormatter::write_timeout(const TestDesc& /*desc*/) {
  return {};
}

IoResult<> JunitFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& exec_time,
    std::span<const unsigned char> stdout, const ConsoleTestState& state) {
  // Only memory is touched here, so output errors surface in write_run_finish and not at the test
  // that was being reported.
  add_testcase(desc, result, exec_time.value_or(Duration{}), stdout,
               state.run_options.display_output);
  return {};
}

IoResult<> JunitFormatter::write_round_start(
    std::uint32_t round, std::uint32_t rounds,
    std::optional<std::uint64_t> /*shuffle_seed*/) {
  if (!file_) return {};
  // The first round is the suite the run started.
  if (suites_.back().round != 0) start_suite();
  // A round of 0 marks a suite no round has claimed yet, so rounds must be numbered from 1. In a
  // run of three, round 1 takes over the existing suite, rounds 2 and 3 each find a non-zero
  // number at the back and add one, and suites_ ends with three entries.
  suites_.back().round = round;
  suites_.back().rounds = rounds;
  return {};
}

IoResult<> JunitFormatter::write_completed(
    const CompletedTest& test, const std::optional<TestExecTime>& exec_time,
    const ConsoleTestState& state) {
  // The console keeps the plain report, which has no place for earlier attempts, so they are
  // dropped on this path.
  if (!file_) {
    return write_result(test.desc, test.result, exec_time, test.stdout, state);
  }
  add_file_testcase(test, exec_time, state.run_options.display_output);
  return {};
}

void JunitFormatter::add_file_testcase(
    const CompletedTest& test, const std::optional<TestExecTime>& exec_time,
    bool display_output) {
  Suite& suite = suites_.back();
  const TestResult& result = test.result;
  append_whole(suite.results, [&](std::string& out) {
    write_file_testcase(out, test, exec_time, display_output);
  });
  // Counted once the element is there.
  if (std::holds_alternative<TestResult::Ignored>(result.value)) {
    ++suite.skipped;
  } else if (result.is_failure()) {
    ++suite.failures;
  }
}

void JunitFormatter::add_testcase(const TestDesc& desc,
                                  const TestResult& result,
                                  const Duration& exec_time,
                                  std::span<const unsigned char> stdout,
                                  bool display_output) {
  if (std::holds_alternative<TestResult::Ignored>(result.value)) return;
  append_whole(results_, [&](std::string&) {
    const auto cn = parse_class_name(desc);
    // A failure's output is always shown; it is what explains the failure.
    const auto failure = [&](std::string_view element) {
      add_message(testcase_start("", cn, seconds(exec_time)) + ">");
      add_message(element);
      if (!stdout.empty()) {
        results_ += "<system-out>";
        add_cdata(stdout);
        results_ += "</system-out>";
      }
      results_ += "</testcase>";
    };
    std::visit(
        Overloaded{
            [&](const TestResult::Passed&) {
              add_message(testcase_start("", cn, seconds(exec_time)));
              if (stdout.empty() || !display_output) {
                results_ += "/>";
                return;
              }
              results_ += "><system-out>";
              add_cdata(stdout);
              results_ += "</system-out></testcase>";
            },
            [&](const TestResult::Failed&) {
              failure("<failure type=\"assert\"/>");
            },
            [&](const TestResult::FailedWithMessage& r) {
              std::string element = "<failure message=\"";
              append_xml_attribute(element, r.message);
              element += "\" type=\"assert\"/>";
              failure(element);
            },
            [&](const TestResult::Ignored&) {},
            [&](const TestResult::Bench& r) {
              // The time of a benchmark is its summed nanoseconds per
              // iteration, not seconds.
              add_message(testcase_start(
                              "benchmark::", cn,
                              format_shortest(r.samples.ns_iter_summary.sum)) +
                          " />");
            },
            [&](const TestResult::FailedTimeLimit&) {
              add_message(testcase_start("", cn, seconds(exec_time)) + ">");
              add_message("<failure type=\"timeout\"/>");
              results_ += "</testcase>";
            },
        },
        result.value);
  });
}

IoResult<bool> JunitFormatter::write_file_report(
    const ConsoleTestState& state) {
  const std::vector<Suite> suites = std::exchange(suites_, {});
  const bool repeated = suites.front().round != 0;
  const Instant end = Instant::now();
  const std::string host = host_name();
  std::uint64_t failures = 0;
  std::uint64_t skipped = 0;
  for (const Suite& suite : suites) {
    failures += suite.failures;
    skipped += suite.skipped;
  }
  // The run's time covers its start and end beyond the tests.
  const Duration run_time =
      state.exec_time.value_or(end.since(suites.front().start));
  std::string head = "<testsuites";
  append_attribute(head, "tests", std::to_string(state.total));
  append_attribute(head, "failures", std::to_string(failures));
  append_attribute(head, "errors", std::to_string(state.errors));
  append_attribute(head, "skipped", std::to_string(skipped));
  append_attribute(head, "time", seconds(run_time));
  head += '>';
  ZOLT_TRY(output_.write_all(head));
  for (std::size_t i = 0; i < suites.size(); ++i) {
    const Suite& suite = suites[i];
    const bool last = i + 1 == suites.size();
    std::string name = "test";
    if (repeated) {
      name += " (round " + std::to_string(suite.round) + " of " +
              std::to_string(suite.rounds) + ")";
    }
    const Duration time =
        !repeated ? run_time
                  : (last ? end : suites[i + 1].start).since(suite.start);
    std::string element = "<testsuite";
    append_attribute(element, "name", name);
    append_attribute(element, "package", "test");
    append_attribute(element, "id", std::to_string(i));
    // Failures of the run outside its tests belong to its end.
    append_attribute(element, "errors",
                     std::to_string(last ? state.errors : 0));
    append_attribute(element, "failures", std::to_string(suite.failures));
    append_attribute(element, "tests",
                     std::to_string(repeated ? state.per_round : state.total));
    append_attribute(element, "skipped", std::to_string(suite.skipped));
    append_attribute(element, "time", seconds(time));
    append_attribute(element, "timestamp", utc_timestamp(suite.started_secs));
    append_attribute(element, "hostname", host);
    element += " >";
    ZOLT_TRY(write_message(element));
    ZOLT_TRY(output_.write_all(suite.results));
    ZOLT_TRY(output_.write_all("<system-out/><system-err/></testsuite>"));
  }
  ZOLT_TRY(output_.write_all("</testsuites>\n"));
  ZOLT_TRY(output_.flush());
  return state.success();
}

IoResult<bool> JunitFormatter::write_run_finish(const ConsoleTestState& state) {
  if (file_) return write_file_report(state);
  // Taken out first: after an error the remaining entries are dropped.
  const std::string results = std::exchange(results_, {});
  ZOLT_TRY(output_.write_all("<testsuites>"));
  // These counts come from the console's state, not from the collected elements, so they include
  // tests that add_testcase left out.
  ZOLT_TRY(write_message(
      "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"" +
      std::to_string(state.errors) + "\" failures=\"" +
      std::to_string(state.failed) + "\" tests=\"" +
      std::to_string(state.total) + "\" skipped=\"" +
      std::to_string(state.ignored) + "\" >"));
  ZOLT_TRY(output_.write_all(results));
  ZOLT_TRY(output_.write_all("<system-out/>"));
  ZOLT_TRY(write_message("<system-err/>"));
  ZOLT_TRY(write_message("</testsuite>"));
  ZOLT_TRY(write_message("</testsuites>"));
  ZOLT_TRY(output_.write_all("\n"));
  ZOLT_TRY(output_.flush());
  return state.success();
}

IoResult<> JunitFormatter::write_merged_doctests_times(
    double total_time, double compilation_time) {
  // A separate root element on its own line, written at once in either mode and not held back with
  // the results.
  ZOLT_TRY(write_message("<report total_time=\"" + format_shortest(total_time) +
                         "\" compilation_time=\"" +
                         format_shortest(compilation_time) + "\"></report>"));
  ZOLT_TRY(output_.write_all("\n"));
  return output_.flush();
}

}  // namespace zolt::test
