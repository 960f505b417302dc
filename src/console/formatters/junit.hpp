// The JUnit report (--format junit): nothing while the tests run, then one
// testsuites element on a single line, declaration included, when the run
// finishes. Runs only; a listing in this format is the pretty listing.
#ifndef ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_
#define ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  explicit JunitFormatter(OutputLocation output);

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

 private:
  // Fragments that may hold variable text go through a check: the report
  // must stay on one line.
  void add_message(std::string_view text);
  void add_testcase(const TestDesc& desc, const TestResult& result,
                    const Duration& exec_time,
                    std::span<const unsigned char> stdout, bool display_output);
  void add_cdata(std::span<const unsigned char> stdout);
  IoResult<> write_message(std::string_view text);

  OutputLocation output_;
  // The testcase elements of the results so far, in the order they came,
  // already as text: far smaller than copies of the descriptors, results and
  // output they describe, and written at the end in one piece instead of
  // a write per fragment.
  std::string results_;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_JUNIT_HPP_
