/*
 * Writes a listing or a run as lines for a person to read: a line for each test, then the
 * collected failures and a closing summary. Outside parallel runs a test's line is written in two
 * halves, the name when the test starts and the result word, note and time when it ends; in
 * parallel runs both come with the result. The result half has two routes, one assembled string
 * when nothing is coloured and piece by piece otherwise, and the two must spell the same text. The
 * operations that write end with a flush, so that a finished piece shows at once.
 */
#include "console/formatters/pretty.hpp"

#include <string>
#include <utility>

#include "bench/bench.hpp"
#include "console/formatters/human_text.hpp"
#include "platform/text.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

namespace {

// "1 test", "0 tests", "2 benchmarks".
std::string counted(std::uint64_t count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  // Only a count of one is singular, so 0 gives "0 tests". The s is simply appended, so the word
  // must have a regular plural.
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

IoResult<> PrettyFormatter::put_time(
    const TestDesc& desc, const std::optional<TestExecTime>& exec_time) {
  // Both are needed: the options say that times are shown, and the test must have one. Callers can
  // therefore call this for any result.
  if (!time_options_ || !exec_time) return {};
  const std::string text = " <" + format_exec_time(*exec_time) + ">";
  if (use_color_) {
    // Critical is asked before warn, so a time that meets both tests comes out red. Without colour
    // neither limit is consulted, as the text is the same either way.
    if (time_options_->is_critical(desc, *exec_time)) {
      return put_pretty(output_, use_color_, text, RED);
    }
    if (time_options_->is_warn(desc, *exec_time)) {
      return put_pretty(output_, use_color_, text, YELLOW);
    }
  }
  return put_plain(output_, text);
}

IoResult<> PrettyFormatter::write_discovery_start() { return {}; }

IoResult<> PrettyFormatter::write_test_discovered(const TestDesc& desc,
                                                  std::string_view test_type) {
  ZOLT_TRY(put_plain(output_, discovered_line(desc, test_type)));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_discovery_finish(
    const ConsoleTestDiscoveryState& state) {
  // The blank line parts the items from the totals. An empty listing has nothing to part and is
  // just "0 tests, 0 benchmarks".
  if (state.tests != 0 || state.benchmarks != 0) {
    ZOLT_TRY(put_plain(output_, "\n"));
  }
  ZOLT_TRY(put_plain(output_, counted(state.tests, "test") + ", " +
                                  counted(state.benchmarks, "benchmark") +
                                  "\n"));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_run_start(
    std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  ZOLT_TRY(put_plain(output_, run_start_line(test_count, shuffle_seed)));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_test_start(const TestDesc& desc) {
  // In parallel runs the name waits for the result, so that tests running
  // side by side never share a line.
  if (parallel_) return {};
  // The line stays open here; put_result_line adds the result and the newline.
  ZOLT_TRY(put_test_name(output_, desc, name_width_));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_timeout(const TestDesc& desc) {
  ZOLT_TRY(put_plain(output_, timeout_line(desc)));
  return output_.flush();
}

IoResult<> PrettyFormatter::put_result_word(const TestDesc& desc,
                                            const TestResult& result) {
  // The handlers name each alternative, so a new kind of result needs one here and one in
  // append_result_word.
  return std::visit(
      Overloaded{
          [&](const TestResult::Passed&) {
            return put_pretty(output_, use_color_, "ok", GREEN);
          },
          [&](const TestResult::Failed&) {
            return put_pretty(output_, use_color_, "FAILED", RED);
          },
          [&](const TestResult::FailedWithMessage&) {
            return put_pretty(output_, use_color_, "FAILED", RED);
          },
          [&](const TestResult::Ignored&) {
            if (!desc.ignore_message) {
              return put_pretty(output_, use_color_, "ignored", YELLOW);
            }
            // The reason shares the colour of the word: a message of "slow" gives "ignored, slow",
            // all in yellow.
            std::string word = "ignored, ";
            word += *desc.ignore_message;
            return put_pretty(output_, use_color_, word, YELLOW);
          },
          [&](const TestResult::Bench& r) -> IoResult<> {
            // Only the word is coloured; the samples follow in plain text. The return type is
            // spelled out because std::visit needs the same type from every handler.
            ZOLT_TRY(put_pretty(output_, use_color_, "bench", CYAN));
            return put_plain(output_, ": " + fmt_bench_samples(r.samples));
          },
          [&](const TestResult::FailedTimeLimit&) {
            return put_pretty(output_, use_color_,
                              "FAILED (time limit exceeded)", RED);
          },
      },
      result.value);
}

namespace {

// What put_result_word writes, without colour.
void append_result_word(std::string& line, const TestDesc& desc,
                        const TestResult& result) {
  std::visit(Overloaded{
                 [&](const TestResult::Passed&) { line += "ok"; },
                 [&](const TestResult::Failed&) { line += "FAILED"; },
                 [&](const TestResult::FailedWithMessage&) { line += "FAILED"; },
                 [&](const TestResult::Ignored&) {
                   line += "ignored";
                   if (desc.ignore_message) {
                     line += ", ";
                     line += *desc.ignore_message;
                   }
                 },
                 [&](const TestResult::Bench& r) {
                   // The colon belongs to the word here, while put_result_word writes it with the
                   // samples; the joined text is the same.
                   line += "bench: ";
                   line += fmt_bench_samples(r.samples);
                 },
                 [&](const TestResult::FailedTimeLimit&) {
                   line += "FAILED (time limit exceeded)";
                 },
             },
             result.value);
}

}  // namespace

IoResult<> PrettyFormatter::put_result_line(
    const TestDesc& desc, const TestResult& result, std::string_view note,
    const std::optional<TestExecTime>& exec_time) {
  // Colour needs both the setting and a terminal behind the output; lacking either, the plain
  // route is taken.
  if (!use_color_ || output_.terminal() == nullptr) {
    // Nothing coloured: the line goes out in one piece.
    line_.clear();
    if (parallel_) append_test_name(line_, desc, name_width_);
    append_result_word(line_, desc, result);
    // The note follows the word with no space added, so it has to bring its own separator. With an
    // empty note and a time, a pass reads "ok <time>".
    line_ += note;
    // The same condition and the same brackets as in put_time, which this route bypasses.
    if (time_options_ && exec_time) {
      line_ += " <";
      line_ += format_exec_time(*exec_time);
      line_ += '>';
    }
    line_ += '\n';
    ZOLT_TRY(put_plain(output_, line_));
    return output_.flush();
  }
  // In a serial run write_test_start has already put the name on this line, and writing it again
  // would double it.
  if (parallel_) ZOLT_TRY(put_test_name(output_, desc, name_width_));
  ZOLT_TRY(put_result_word(desc, result));
  if (!note.empty()) ZOLT_TRY(put_plain(output_, note));
  ZOLT_TRY(put_time(desc, exec_time));
  ZOLT_TRY(put_plain(output_, "\n"));
  return output_.flush();
}

IoResult<> PrettyFormatter::write_result(
    const TestDesc& desc, const TestResult& result,
    const std::optional<TestExecTime>& exec_time,
    std::span<const unsigned char> /*stdout*/,
    const ConsoleTestState& /*state*/) {
  // The captured output stays out of the result line, and the note is empty because attempts are
  // known only to write_completed.
  return put_result_line(desc, result, {}, exec_time);
}

IoResult<> PrettyFormatter::write_completed(
    const CompletedTest& test, const std::optional<TestExecTime>& exec_time,
    const ConsoleTestState& state) {
  // Replaces the default, which forwards to write_result and would lose the note on attempts.
  return put_result_line(test.desc, test.result, attempts_note(test, state),
                         exec_time);
}

IoResult<> PrettyFormatter::write_round_start(
    std::uint32_t round, std::uint32_t rounds,
    std::optional<std::uint64_t> shuffle_seed) {
  ZOLT_TRY(put_plain(output_, round_start_line(round, rounds, shuffle_seed)));
  return output_.flush();
}

IoResult<bool> PrettyFormatter::write_run_finish(
    const ConsoleTestState& state) {
  if (state.run_options.display_output) {
    ZOLT_TRY(put_results(output_, state.successes, "successes"));
  }
  // Taken once, so that the sections shown and the value returned agree.
  const bool success = state.success();
  if (!success) {
    // Each kind of failure has its own heading, left out when its list is empty. A run can fail
    // with one list filled or both.
    if (!state.failures.empty()) {
      ZOLT_TRY(put_results(output_, state.failures, "failures"));
    }
    if (!state.time_limit_failures.empty()) {
      ZOLT_TRY(put_results(output_, state.time_limit_failures,
                           "failures (time limit exceeded)"));
    }
  }
  ZOLT_TRY(put_run_result(output_, use_color_, state));
  ZOLT_TRY(output_.flush());
  // The value is the verdict on the tests; a write that failed has already returned as an error,
  // so false means failed tests and not failed output.
  return success;
}

IoResult<> PrettyFormatter::write_merged_doctests_times(
    double total_time, double compilation_time) {
  ZOLT_TRY(put_plain(output_, doctests_times_line(total_time, compilation_time)));
  return output_.flush();
}

}  // namespace zolt::test
