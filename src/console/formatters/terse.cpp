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
  ZOLT_TRY(write_pretty(output_, use_color_, result, color));
  // The counters only ever describe what reached the sink.
  ++done_count_;
  ++column_;
  if (column_ % QUIET_MODE_MAX_COLUMN == QUIET_MODE_MAX_COLUMN - 1) {
    return write_progress();
  }
  return {};
}

IoResult<> TerseFormatter::write_progress() {
  ZOLT_TRY(write_plain(output_, " " + std::to_string(done_count_) + "/" +
                                    std::to_string(total_count_) + "\n"));
  column_ = 0;
  return {};
}

IoResult<> TerseFormatter::write_failed(std::string_view name) {
  // The count that ends the partial line leaves this failure out.
  if (column_ != 0) ZOLT_TRY(write_progress());
  std::string prefix(name);
  prefix += " --- ";
  ZOLT_TRY(write_plain(output_, prefix));
  ZOLT_TRY(write_pretty(output_, use_color_, "FAILED", RED));
  ZOLT_TRY(write_plain(output_, "\n"));
  ++done_count_;
  return {};
}

IoResult<> TerseFormatter::write_discovery_start() { return {}; }

IoResult<> TerseFormatter::write_test_discovered(const TestDesc& desc,
                                                 std::string_view test_type) {
  return write_plain(output_, discovered_line(desc, test_type));
}

// A terse listing is the item lines alone, without a count line.
IoResult<> TerseFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& /*state*/) {
  return {};
}

IoResult<> TerseFormatter::write_run_start(
    std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  total_count_ = test_count;
  return write_plain(output_, run_start_line(test_count, shuffle_seed));
}

IoResult<> TerseFormatter::write_test_start(const TestDesc& desc) {
  // Only benchmarks measured in a serial run announce themselves, so that
  // their summaries line up in a column.
  if (parallel_ || desc.name.padding() != NamePadding::PadRight) return {};
  return write_plain(output_, test_name_prefix(desc, name_width_));
}

IoResult<> TerseFormatter::write_timeout(const TestDesc& desc) {
  // Written wherever the cursor stands; the column count is left alone.
  return write_plain(output_, timeout_line(desc));
}

IoResult<> TerseFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& /*exec_time*/,
    std::span<const unsigned char> /*stdout*/,
    const ConsoleTestState& /*state*/) {
  return std::visit(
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
              ZOLT_TRY(
                  write_plain(output_, test_name_prefix(desc, name_width_)));
            }
            ZOLT_TRY(write_pretty(output_, use_color_, "bench", CYAN));
            return write_plain(output_,
                               ": " + fmt_bench_samples(r.samples) + "\n");
          },
          [&](const TestResult::FailedTimeLimit&) {
            return write_failed(desc.name.as_slice());
          },
      },
      result.value);
}

IoResult<bool> TerseFormatter::write_run_finish(const ConsoleTestState& state) {
  if (state.run_options.display_output) {
    ZOLT_TRY(write_results(output_, state.successes, "successes"));
  }
  const bool success = state.failed == 0;
  // Written even when only time-limit failures failed the run: this format
  // names those tests nowhere, and the two headers say that something did.
  if (!success) ZOLT_TRY(write_results(output_, state.failures, "failures"));

  ZOLT_TRY(write_plain(output_, "\ntest result: "));
  if (success) {
    ZOLT_TRY(write_pretty(output_, use_color_, "ok", GREEN));
  } else {
    ZOLT_TRY(write_pretty(output_, use_color_, "FAILED", RED));
  }
  ZOLT_TRY(write_plain(output_, summary_counts(state)));
  if (state.exec_time) {
    ZOLT_TRY(write_plain(
        output_, "; finished in " + format_suite_time(*state.exec_time)));
  }
  ZOLT_TRY(write_plain(output_, "\n\n"));

  // The result character of a lone ignored test cannot carry its reason.
  if (total_count_ == 1 && state.ignored_tests.size() == 1) {
    const TestDesc& ignored = state.ignored_tests.front().first;
    if (ignored.ignore_message) {
      std::string line = "test: ";
      line += ignored.name.as_slice();
      line += ", ignore_message: ";
      line += *ignored.ignore_message;
      line += "\n\n";
      ZOLT_TRY(write_plain(output_, line));
    }
  }
  return success;
}

IoResult<> TerseFormatter::write_merged_doctests_times(
    double total_time, double compilation_time) {
  return write_plain(output_, "all doctests ran in " +
                                  format_fixed(total_time, 2) +
                                  "s; merged doctests compilation took " +
                                  format_fixed(compilation_time, 2) + "s\n");
}

}  // namespace zolt::test
