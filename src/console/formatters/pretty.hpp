// The default format: one line per test, then a summary.
#ifndef ZOLT_CONSOLE_FORMATTERS_PRETTY_HPP_
#define ZOLT_CONSOLE_FORMATTERS_PRETTY_HPP_

#include <optional>

#include "config/time.hpp"
#include "console/formatters/output_formatter.hpp"
#include "console/output_location.hpp"

namespace zolt::test {

class PrettyFormatter final : public OutputFormatter {
 public:
  // OutputLocation holds a unique_ptr in either form, so it cannot be copied: the caller must move
  // the sink in and gives up ownership of it.
  PrettyFormatter(OutputLocation output, bool use_color, std::size_t name_width,
                  bool parallel, std::optional<TestTimeOptions> time_options);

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
  // Two answers travel in one value: an IoResult error means the output could not be written,
  // while the bool is the verdict on the run.
  IoResult<bool> write_run_finish(const ConsoleTestState& state) override;
  IoResult<> write_round_start(
      std::uint32_t round, std::uint32_t rounds,
      std::optional<std::uint64_t> shuffle_seed) override;
  IoResult<> write_completed(const CompletedTest& test,
                             const std::optional<TestExecTime>& exec_time,
                             const ConsoleTestState& state) override;
  IoResult<> write_merged_doctests_times(double total_time,
                                         double compilation_time) override;

 private:
  // "ok", "FAILED", "ignored", "bench: {samples}"... in the result's colour.
  IoResult<> put_result_word(const TestDesc& desc, const TestResult& result);
  // The result's line: the name when a parallel run waited with it, the
  // word, `note`, the time.
  IoResult<> put_result_line(const TestDesc& desc, const TestResult& result,
                             std::string_view note,
                             const std::optional<TestExecTime>& exec_time);
  // Both the measured time here and the time options of the formatter are optional, so either may
  // be absent when this is called.
  IoResult<> put_time(const TestDesc& desc,
                      const std::optional<TestExecTime>& exec_time);

  // A result's line without colour, made here and written in one piece.
  std::string line_;
  // Owned through a unique_ptr, which also makes the formatter itself impossible to copy.
  OutputLocation output_;
  bool use_color_;
  std::size_t name_width_;
  bool parallel_;
  std::optional<TestTimeOptions> time_options_;
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_PRETTY_HPP_
