// The JUnit report (--format junit): nothing while the tests run, then one
// testsuites element on a single line, declaration included, when the run
// finishes. Runs only; a listing in this format is the pretty listing.
//
// Written to a file (ZOLT_TEST_JUNIT_FILE, XML_OUTPUT_FILE), the report
// says what CI dashboards show, still on one line: every test's time; each
// suite's time, timestamp and host; a failure's one-line message, its type
// (assertion, exception, crash, exit, timeout, stopped) and its whole
// report as the element's text; skipped tests as <skipped>; the failed
// attempts of a test that ran again as Maven Surefire's <flakyFailure> (it
// then passed) or <rerunFailure> (it failed every time); and a testsuite per
// round of a repeated run.
#ifndef ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_
#define ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/formatters/output_formatter.hpp"
#include "console/output_location.hpp"

namespace zolt::test {

// The class and test names a report gives a test: for unit tests the module
// path and the last name segment, for documentation tests the two halves of
// "file - item", for the others a fixed class and the whole name.
std::pair<std::string, std::string> parse_class_name(const TestDesc& desc);
std::pair<std::string, std::string> parse_class_name_unit(
    std::string_view name);
std::pair<std::string, std::string> parse_class_name_integration(
    std::string_view name);
std::pair<std::string, std::string> parse_class_name_doc(std::string_view name);

class JunitFormatter final : public OutputFormatter {
 public:
  explicit JunitFormatter(OutputLocation output,
                          Audience audience = Audience::Console);

  IoResult<> write_discovery_start() override;
  IoResult<> write_test_discovered(const TestDesc& desc,
                                   std::string_view test_type) override;
  IoResult<> write_discovery_finish(
      const ConsoleTestDiscoveryState& state) override;
  IoResult<> write_run_start(
      std::size_t test_count,
      std::optional<std::uint64_t> shuffle_seed) override;
  IoResult<> write_test_start(const TestDesc& desc) override;
  IoResult<> write_timeout(const TestDesc& desc) override;
  IoResult<> write_result(const TestDesc& desc, const TestResult& result,
                          const std::optional<TestExecTime>& exec_time,
                          std::span<const unsigned char> stdout,
                          const ConsoleTestState& state) override;
  IoResult<bool> write_run_finish(const ConsoleTestState& state) override;
  IoResult<> write_merged_doctests_times(double total_time,
                                         double compilation_time) override;
  IoResult<> write_round_start(
      std::uint32_t round, std::uint32_t rounds,
      std::optional<std::uint64_t> shuffle_seed) override;
  IoResult<> write_completed(const CompletedTest& test,
                             const std::optional<TestExecTime>& exec_time,
                             const ConsoleTestState& state) override;

 private:
  // A testsuite element of a report file: the run's, or a round's.
  struct Suite {
    std::string results;
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;
    Instant start = Instant::now();
    std::uint64_t started_secs = 0;  // wall clock, for the timestamp
    std::uint32_t round = 0;         // 0: the run is not repeated
    std::uint32_t rounds = 0;
  };
  void start_suite();
  void add_file_testcase(const CompletedTest& test,
                         const std::optional<TestExecTime>& exec_time,
                         bool display_output);
  IoResult<bool> write_file_report(const ConsoleTestState& state);

  // Fragments that may hold variable text go through a check: the report
  // must stay on one line.
  void add_message(std::string_view text);
  void add_testcase(const TestDesc& desc, const TestResult& result,
                    const Duration& exec_time,
                    std::span<const unsigned char> stdout, bool display_output);
  void add_cdata(std::span<const unsigned char> stdout);
  IoResult<> write_message(std::string_view text);

  OutputLocation output_;
  bool file_;
  // A report file's suites; the last one takes the results.
  std::vector<Suite> suites_;
  // The testcase elements of the results so far, in the order they came,
  // already as text: far smaller than copies of the descriptors, results and
  // output they describe, and written at the end in one piece instead of
  // a write per fragment.
  std::string results_;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_
