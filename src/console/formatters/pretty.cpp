#include "console/formatters/pretty.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "platform/text.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

namespace {

// "1 test", "0 tests", "2 benchmarks".
std::string counted(std::uint64_t count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  if (count != 1) text += 's';
  return text;
}

}  // namespace

PrettyFormatter::PrettyFormatter(OutputLocation output, bool use_color,
                                 std::size_t name_width, bool parallel,
                                 std::optional<TestTimeOptions> time_options)
    : output_(std::move(output)),
      use_color_(use_color),
      name_width_(name_width),
      parallel_(parallel),
      time_options_(std::move(time_options)) {}

IoResult<> PrettyFormatter::write_plain(std::string_view text) {
  ZOLT_TRY(output_.write_all(text));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_pretty(std::string_view word,
                                         std::uint32_t color) {
  // Plain output, and a terminal with colour turned off, get the bare word.
  Terminal* term = use_color_ ? output_.terminal() : nullptr;
  if (term != nullptr) ZOLT_TRY(term->fg(color));
  ZOLT_TRY(output_.write_all(word));
  if (term != nullptr) ZOLT_TRY(term->reset());
  return output_.flush();
}

IoResult<> PrettyFormatter::write_test_name(const TestDesc& desc) {
  std::string text = "test ";
  text += desc.padded_name(name_width_, desc.name.padding());
  if (const auto mode = desc.test_mode()) {
    text += " - ";
    text += *mode;
  }
  text += " ... ";
  return write_plain(text);
}

IoResult<> PrettyFormatter::write_time(
    const TestDesc& desc, const std::optional<TestExecTime>& exec_time) {
  if (!time_options_ || !exec_time) return {};
  const std::string text = " <" + format_exec_time(*exec_time) + ">";
  if (use_color_) {
    if (time_options_->is_critical(desc, *exec_time)) {
      return write_pretty(text, RED);
    }
    if (time_options_->is_warn(desc, *exec_time)) {
      return write_pretty(text, YELLOW);
    }
  }
  return write_plain(text);
}

IoResult<> PrettyFormatter::write_results(const TestOutputList& list,
                                          std::string_view kind) {
  std::string header = "\n";
  header += kind;
  header += ":\n";
  ZOLT_TRY(write_plain(header));

  // All the captured output goes out in one write and one flush, however
  // many tests printed something.
  std::vector<std::string_view> names;
  names.reserve(list.size());
  std::string stdouts;
  for (const auto& [desc, output] : list) {
    const std::string_view name = desc.name.as_slice();
    names.push_back(name);
    if (output.empty()) continue;
    stdouts += "---- ";
    stdouts += name;
    stdouts += " stdout ----\n";
    stdouts += utf8_lossy(std::span<const unsigned char>(output));
    stdouts += '\n';
  }
  if (!stdouts.empty()) {
    ZOLT_TRY(write_plain("\n"));
    ZOLT_TRY(write_plain(stdouts));
  }

  ZOLT_TRY(write_plain(header));
  // char_traits<char> compares as unsigned char: byte order, as promised.
  std::stable_sort(names.begin(), names.end());
  for (const std::string_view name : names) {
    std::string line = "    ";
    line += name;
    line += '\n';
    ZOLT_TRY(write_plain(line));
  }
  return {};
}

IoResult<> PrettyFormatter::write_discovery_start() { return {}; }

IoResult<> PrettyFormatter::write_test_discovered(const TestDesc& desc,
                                                  std::string_view test_type) {
  std::string line(desc.name.as_slice());
  line += ": ";
  line += test_type;
  line += '\n';
  return write_plain(line);
}

IoResult<> PrettyFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& state) {
  if (state.tests != 0 || state.benchmarks != 0) ZOLT_TRY(write_plain("\n"));
  return write_plain(counted(state.tests, "test") + ", " +
                     counted(state.benchmarks, "benchmark") + "\n");
}

IoResult<> PrettyFormatter::write_run_start(
    std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning " + counted(test_count, "test");
  if (shuffle_seed) {
    line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  }
  line += '\n';
  return write_plain(line);
}

IoResult<> PrettyFormatter::write_test_start(const TestDesc& desc) {
  // In parallel runs the name waits for the result, so that tests running
  // side by side never share a line.
  if (parallel_) return {};
  return write_test_name(desc);
}

IoResult<> PrettyFormatter::write_timeout(const TestDesc& desc) {
  std::string line = "test ";
  line += desc.name.as_slice();
  line += " has been running for over " + std::to_string(TEST_WARN_TIMEOUT_S) +
          " seconds\n";
  return write_plain(line);
}

IoResult<> PrettyFormatter::write_result_word(const TestDesc& desc,
                                              const TestResult& result) {
  return std::visit(
      Overloaded{
          [&](const TestResult::Passed&) { return write_pretty("ok", GREEN); },
          [&](const TestResult::Failed&) {
            return write_pretty("FAILED", RED);
          },
          [&](const TestResult::FailedWithMessage&) {
            return write_pretty("FAILED", RED);
          },
          [&](const TestResult::Ignored&) {
            if (!desc.ignore_message) return write_pretty("ignored", YELLOW);
            std::string word = "ignored, ";
            word += *desc.ignore_message;
            return write_pretty(word, YELLOW);
          },
          [&](const TestResult::Bench& r) -> IoResult<> {
            ZOLT_TRY(write_pretty("bench", CYAN));
            return write_plain(": " + fmt_bench_samples(r.samples));
          },
          [&](const TestResult::FailedTimeLimit&) {
            return write_pretty("FAILED (time limit exceeded)", RED);
          },
      },
      result.value);
}

IoResult<> PrettyFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& exec_time,
    std::span<const unsigned char> /*stdout*/,
    const ConsoleTestState& /*state*/) {
  if (parallel_) ZOLT_TRY(write_test_name(desc));
  ZOLT_TRY(write_result_word(desc, result));
  ZOLT_TRY(write_time(desc, exec_time));
  return write_plain("\n");
}

IoResult<bool> PrettyFormatter::write_run_finish(
    const ConsoleTestState& state) {
  if (state.run_options.display_output) {
    ZOLT_TRY(write_results(state.successes, "successes"));
  }
  const bool success = state.failed == 0;
  if (!success) {
    if (!state.failures.empty()) {
      ZOLT_TRY(write_results(state.failures, "failures"));
    }
    if (!state.time_limit_failures.empty()) {
      ZOLT_TRY(write_results(state.time_limit_failures,
                             "failures (time limit exceeded)"));
    }
  }

  ZOLT_TRY(write_plain("\ntest result: "));
  if (success) {
    ZOLT_TRY(write_pretty("ok", GREEN));
  } else {
    ZOLT_TRY(write_pretty("FAILED", RED));
  }
  ZOLT_TRY(write_plain(". " + std::to_string(state.passed) + " passed; " +
                       std::to_string(state.failed) + " failed; " +
                       std::to_string(state.ignored) + " ignored; " +
                       std::to_string(state.measured) + " measured; " +
                       std::to_string(state.filtered_out) + " filtered out"));
  if (state.exec_time) {
    ZOLT_TRY(
        write_plain("; finished in " + format_suite_time(*state.exec_time)));
  }
  ZOLT_TRY(write_plain("\n\n"));
  return success;
}

IoResult<> PrettyFormatter::write_merged_doctests_times(
    double total_time, double compilation_time) {
  return write_plain("all doctests ran in " + format_fixed(total_time, 2) +
                     "s; merged doctests compilation took " +
                     format_fixed(compilation_time, 2) + "s\n");
}

}  // namespace zolt::test
