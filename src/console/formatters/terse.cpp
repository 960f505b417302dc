#include "console/formatters/terse.hpp"

#include <string>
#include <utility>

#include "bench/bench.hpp"
#include "config/time.hpp"
#include "console/formatters/human_text.hpp"
#include "platform/text.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

namespace {

// A line holds at most this many result characters before its count.
constexpr std::uint64_t QUIET_MODE_MAX_COLUMN = 88;

}  // namespace

TerseFormatter::TerseFormatter(OutputLocation output, bool use_color,
                               std::size_t name_width, bool parallel)
    : output_(std::move(output)),
      use_color_(use_color),
      name_width_(name_width),
      parallel_(parallel) {}

IoResult<> TerseFormatter::write_short_result(std::string_view result,
                                              std::uint32_t color) {
  ZOLT_TRY(put_pretty(output_, use_color_, result, color));
  // The counters only ever describe what reached the sink.
  ++done_count_;
  ++column_;
  if (column_ % QUIET_MODE_MAX_COLUMN == QUIET_MODE_MAX_COLUMN - 1) {
    return write_progress();
  }
  return {};
}

IoResult<> TerseFormatter::write_progress() {
  ZOLT_TRY(put_plain(output_, " " + std::to_string(done_count_) + "/" +
                                  std::to_string(total_count_) + "\n"));
  column_ = 0;
  return {};
}

IoResult<> TerseFormatter::write_failed(std::string_view name) {
  // The count that ends the partial line leaves this failure out.
  if (column_ != 0) ZOLT_TRY(write_progress());
  std::string prefix(name);
  prefix += " --- ";
  ZOLT_TRY(put_plain(output_, prefix));
  ZOLT_TRY(put_pretty(output_, use_color_, "FAILED", RED));
  ZOLT_TRY(put_plain(output_, "\n"));
  ++done_count_;
  return {};
}

IoResult<> TerseFormatter::write_discovery_start() { return {}; }

IoResult<> TerseFormatter::write_test_discovered(const TestDesc& desc,
                                                 std::string_view test_type) {
  ZOLT_TRY(put_plain(output_, discovered_line(desc, test_type)));
  return output_.flush();
}

// A terse listing is the item lines alone, without a count line.
IoResult<> TerseFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& /*state*/) {
  return {};
}

IoResult<> TerseFormatter::write_run_start(
    std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  total_count_ = test_count;
  ZOLT_TRY(put_plain(output_, run_start_line(test_count, shuffle_seed)));
  return output_.flush();
}

IoResult<> TerseFormatter::write_round_start(
    std::uint32_t round, std::uint32_t rounds,
    std::optional<std::uint64_t> shuffle_seed) {
  // Each round counts its own tests, on lines of its own.
  if (column_ != 0) ZOLT_TRY(write_progress());
  done_count_ = 0;
  ZOLT_TRY(put_plain(output_, round_start_line(round, rounds, shuffle_seed)));
  return output_.flush();
}

IoResult<> TerseFormatter::write_test_start(const TestDesc& desc) {
  // Only benchmarks measured in a serial run announce themselves, so that
  // their summaries line up in a column.
  if (parallel_ || desc.name.padding() != NamePadding::PadRight) return {};
  ZOLT_TRY(put_test_name(output_, desc, name_width_));
  return output_.flush();
}

IoResult<> TerseFormatter::write_timeout(const TestDesc& desc) {
  // Written wherever the cursor stands; the column count is left alone.
  ZOLT_TRY(put_plain(output_, timeout_line(desc)));
  return output_.flush();
}

IoResult<> TerseFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& /*exec_time*/,
    std::span<const unsigned char> /*stdout*/,
    const ConsoleTestState& /*state*/) {
  ZOLT_TRY(std::visit(
      Overloaded{
          [&](const TestResult::Passed&) {
            return write_short_result(".", GREEN);
          },
          [&](const TestResult::Failed&) {
            return write_failed(desc.name.as_slice());
          },
          [&](const TestResult::FailedWithMessage&) {
            return write_failed(desc.name.as_slice());
          },
          [&](const TestResult::Ignored&) {
            return write_short_result("i", YELLOW);
          },
          [&](const TestResult::Bench& r) -> IoResult<> {
            if (parallel_) {
              ZOLT_TRY(put_test_name(output_, desc, name_width_));
            }
            ZOLT_TRY(put_pretty(output_, use_color_, "bench", CYAN));
            return put_plain(output_,
                             ": " + fmt_bench_samples(r.samples) + "\n");
          },
          [&](const TestResult::FailedTimeLimit&) {
            return write_failed(desc.name.as_slice());
          },
      },
      result.value));
  return output_.flush();
}

IoResult<bool> TerseFormatter::write_run_finish(const ConsoleTestState& state) {
  if (state.run_options.display_output) {
    ZOLT_TRY(put_results(output_, state.successes, "successes"));
  }
  const bool success = state.success();
  // Written even when only time-limit failures failed the run: this format
  // names those tests nowhere, and the two headers say that something did.
  if (state.failed != 0) {
    ZOLT_TRY(put_results(output_, state.failures, "failures"));
  }
  ZOLT_TRY(put_run_result(output_, use_color_, state));

  // The result character of a lone ignored test cannot carry its reason.
  if (total_count_ == 1 && state.ignored_tests.size() == 1) {
    const TestDesc& ignored = state.ignored_tests.front().first;
    if (ignored.ignore_message) {
      std::string line = "test: ";
      line += ignored.name.as_slice();
      line += ", ignore_message: ";
      line += *ignored.ignore_message;
      line += "\n\n";
      ZOLT_TRY(put_plain(output_, line));
    }
  }
  ZOLT_TRY(output_.flush());
  return success;
}

IoResult<> TerseFormatter::write_merged_doctests_times(
    double total_time, double compilation_time) {
  ZOLT_TRY(put_plain(output_, doctests_times_line(total_time, compilation_time)));
  return output_.flush();
}

}  // namespace zolt::test
