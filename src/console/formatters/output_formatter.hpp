// The interface every output format implements. The console calls the
// operations in this order: a listing 1, 2 per item, 3; a run 4, then 5, 6
// and 7 as tests progress (5 before 7 of the same test), then 8.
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
  virtual IoResult<> write_merged_doctests_times(double total_time,
                                                 double compilation_time) = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_OUTPUT_FORMATTER_HPP_
