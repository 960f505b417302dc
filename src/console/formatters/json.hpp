// The JSON event stream (--format json): every call becomes exactly one line
// holding one JSON object, written with a single write, for runs and for
// listings. Member order is fixed per kind of line, so that consumers may
// also read the lines as text.
//
// A listing made for a test runner (ZOLT_TEST_LIST_TEST_TYPE=1, which the
// CMake package's discovery sets) adds "test_type" to each discovered item;
// without it the listing keeps its documented members.
//
// Written to a file (ZOLT_TEST_JSON_FILE), the stream says more, after the
// members the console has: every test result's "exec_time"; a failure's
// one-line "message" and its "failure_type"; "attempt" and "flaky" for a
// test that ran again; a line per round of a repeated run; and the suite's
// "flaky" count when failed tests run again.
#ifndef ZOLT_CONSOLE_FORMATTERS_JSON_HPP_
#define ZOLT_CONSOLE_FORMATTERS_JSON_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/formatters/output_formatter.hpp"
#include "console/output_location.hpp"

namespace zolt::test {

class JsonFormatter final : public OutputFormatter {
 public:
  explicit JsonFormatter(OutputLocation output, bool list_test_types = false,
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
  // A result line; `full` adds what a file shows.
  IoResult<> write_result_line(const TestDesc& desc, const TestResult& result,
                               const std::optional<TestExecTime>& exec_time,
                               std::span<const unsigned char> stdout,
                               const ConsoleTestState& state,
                               const CompletedTest* full);
  // Writes one finished line, line feed included, in a single write.
  IoResult<> writeln_message(std::string_view line);

  OutputLocation output_;
  bool list_test_types_;
  bool file_;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_JSON_HPP_
