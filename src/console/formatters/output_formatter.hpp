// The interface every output format implements. The console calls the
// operations in this order: a listing 1, 2 per item, 3; a run 4, then 5, 6
// and 7 as tests progress (5 before 7 of the same test), then 8. Result 7
// comes through write_completed, and a repeated run has write_round_start
// before each round's tests.
#ifndef ZOLT_CONSOLE_FORMATTERS_OUTPUT_FORMATTER_HPP_
#define ZOLT_CONSOLE_FORMATTERS_OUTPUT_FORMATTER_HPP_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/state.hpp"
#include "core/test_result.hpp"
#include "platform/result.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Whom a format writes for: the console, whose bytes stay as they are, or a
// report file (ZOLT_TEST_JUNIT_FILE and the like), which also carries what
// CI dashboards show: every test's time, how a failure failed, skips,
// rounds and attempts.
enum class Audience { Console, File };

class OutputFormatter {
 public:
  OutputFormatter() = default;
  OutputFormatter(const OutputFormatter&) = delete;
  OutputFormatter& operator=(const OutputFormatter&) = delete;
  virtual ~OutputFormatter() = default;

  virtual IoResult<> write_discovery_start() = 0;
  virtual IoResult<> write_test_discovered(const TestDesc& desc,
                                           std::string_view test_type) = 0;
  virtual IoResult<> write_discovery_finish(
      const ConsoleTestDiscoveryState& state) = 0;
  virtual IoResult<> write_run_start(
      std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual IoResult<> write_test_start(const TestDesc& desc) = 0;
  virtual IoResult<> write_timeout(const TestDesc& desc) = 0;
  virtual IoResult<> write_result(const TestDesc& desc,
                                  const TestResult& result,
                                  const std::optional<TestExecTime>& exec_time,
                                  std::span<const unsigned char> stdout,
                                  const ConsoleTestState& state) = 0;
  virtual IoResult<bool> write_run_finish(const ConsoleTestState& state) = 0;
  // A timing line for documentation tests compiled together. Part of every
  // format, tested with each; the console never calls it, since the tests
  // of this harness are never compiled that way.
  virtual IoResult<> write_merged_doctests_times(double total_time,
                                                 double compilation_time) = 0;

  // What the formats beyond those operations show: a round of a repeated
  // run starting (ZOLT_TEST_REPEAT), before its tests; and a result with all
  // that is known of it (how a failure failed, earlier attempts), where
  // `exec_time` is the time as this output shows times. The console calls
  // write_completed for each result; by default it is write_result, and a
  // round shows nothing.
  virtual IoResult<> write_round_start(
      std::uint32_t /*round*/, std::uint32_t /*rounds*/,
      std::optional<std::uint64_t> /*shuffle_seed*/) {
    return {};
  }
  virtual IoResult<> write_completed(
      const CompletedTest& test, const std::optional<TestExecTime>& exec_time,
      const ConsoleTestState& state) {
    return write_result(test.desc, test.result, exec_time, test.stdout, state);
  }
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_OUTPUT_FORMATTER_HPP_
