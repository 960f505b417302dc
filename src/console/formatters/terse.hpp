// The compact format (--format terse, --quiet): one character per passed or
// ignored test on a running line that ends with a progress count, failures
// on lines of their own, then the same summary as the pretty format.
#ifndef ZOLT_CONSOLE_FORMATTERS_TERSE_HPP_
#define ZOLT_CONSOLE_FORMATTERS_TERSE_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/formatters/output_formatter.hpp"
#include "console/output_location.hpp"

namespace zolt::test {

class TerseFormatter final : public OutputFormatter {
 public:
  TerseFormatter(OutputLocation output, bool use_color, std::size_t name_width,
                 bool parallel);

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
  IoResult<> write_round_start(
      std::uint32_t round, std::uint32_t rounds,
      std::optional<std::uint64_t> shuffle_seed) override;
  IoResult<> write_merged_doctests_times(double total_time,
                                         double compilation_time) override;

 private:
  IoResult<> write_short_result(std::string_view result, std::uint32_t color);
  IoResult<> write_progress();
  IoResult<> write_failed(std::string_view name);

  OutputLocation output_;
  bool use_color_;
  std::size_t name_width_;
  bool parallel_;
  // Results counted so far: one per result character and per failed test.
  std::uint64_t done_count_ = 0;
  // Result characters on the current line since the last progress count.
  std::uint64_t column_ = 0;
  std::uint64_t total_count_ = 0;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_TERSE_HPP_
