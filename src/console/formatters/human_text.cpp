/*
 * Words the run's progress and summary for human readers. The functions that return or append
 * strings do no output, so a formatter can join their text with its own before writing; the put_
 * functions write to the output location and hand back the first error, leaving the rest
 * unwritten. Test results and counts are read from the state and never changed here.
 */
#include "console/formatters/human_text.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "config/time.hpp"
#include "platform/text.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

IoResult<> put_plain(OutputLocation& out, std::string_view text) {
  return out.write_all(text);
}

IoResult<> put_pretty(OutputLocation& out, bool use_color,
                      std::string_view word, std::uint32_t color) {
  // Plain output, and a terminal with colour turned off, get the bare word.
  Terminal* term = use_color ? out.terminal() : nullptr;
  // The same pointer guards the colour and the reset, so text written after the word is back in
  // the terminal's normal style.
  if (term != nullptr) ZOLT_TRY(term->fg(color));
  ZOLT_TRY(out.write_all(word));
  if (term != nullptr) ZOLT_TRY(term->reset());
  return {};
}

void append_test_name(std::string& line, const TestDesc& desc,
                      std::size_t name_width) {
  line += "test ";
  const std::string_view name = desc.name.as_slice();
  line += name;
  // The size test also protects the unsigned subtraction below, which would wrap to a huge count
  // for a name longer than the column. With a width of 10, a 7-byte name gets 3 spaces and a
  // 12-byte name none.
  if (desc.name.padding() == NamePadding::PadRight && name.size() < name_width) {
    line.append(name_width - name.size(), ' ');
  }
  if (const auto mode = desc.test_mode()) {
    line += " - ";
    line += *mode;
  }
  line += " ... ";
}

IoResult<> put_test_name(OutputLocation& out, const TestDesc& desc,
                         std::size_t name_width) {
  // The prefix is joined first so that it goes out in one write. It ends without a line feed,
  // leaving room for the result on the same line.
  std::string line;
  append_test_name(line, desc, name_width);
  return out.write_all(line);
}

std::string run_start_line(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning " + std::to_string(test_count) + " test";
  // Zero takes the plural too: "running 0 tests".
  if (test_count != 1) line += 's';
  if (shuffle_seed) {
    line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  }
  line += '\n';
  return line;
}

std::string timeout_line(const TestDesc& desc) {
  std::string line = "test ";
  line += desc.name.as_slice();
  line += " has been running for over " + std::to_string(TEST_WARN_TIMEOUT_S) +
          " seconds\n";
  return line;
}

std::string round_start_line(std::uint32_t round, std::uint32_t rounds,
                             std::optional<std::uint64_t> shuffle_seed) {
  std::string line =
      "round " + std::to_string(round) + " of " + std::to_string(rounds);
  if (shuffle_seed) {
    line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  }
  line += '\n';
  return line;
}

std::string attempts_note(const CompletedTest& test,
                          const ConsoleTestState& state) {
  if (test.retried.empty()) return {};
  // The retried list holds the failed attempts before the final one, hence the added 1. With 2
  // retries allowed, one failure followed by a pass gives "passed on attempt 2 of 3".
  const std::string attempts = std::to_string(test.retried.size() + 1);
  if (std::holds_alternative<TestResult::Passed>(test.result.value)) {
    // Adding a 64-bit 1 widens the sum, so a retry count of a narrower type cannot wrap at its
    // maximum.
    return " (flaky, passed on attempt " + attempts + " of " +
           std::to_string(state.repeat.retries + std::uint64_t{1}) + ")";
  }
  return " (failed all " + attempts + " attempts)";
}

std::string discovered_line(const TestDesc& desc, std::string_view kind) {
  std::string line(desc.name.as_slice());
  line += ": ";
  line += kind;
  line += '\n';
  return line;
}

std::string doctests_times_line(double total_time, double compilation_time) {
  return "all doctests ran in " + format_fixed(total_time, 2) +
         "s; merged doctests compilation took " +
         format_fixed(compilation_time, 2) + "s\n";
}

std::string summary_counts(const ConsoleTestState& state) {
  // Starts with the full stop that closes the verdict, because put_run_result appends this text
  // straight after "ok" or "FAILED".
  return ". " + std::to_string(state.passed) + " passed; " +
         std::to_string(state.failed) + " failed; " +
         std::to_string(state.ignored) + " ignored; " +
         std::to_string(state.measured) + " measured; " +
         std::to_string(state.filtered_out) + " filtered out" +
         // Only a run that retries failed tests can find flaky ones.
         (state.repeat.retries > 0
              ? "; " + std::to_string(state.flaky) + " flaky"
              : std::string());
}

IoResult<> put_run_result(OutputLocation& out, bool use_color,
                          const ConsoleTestState& state) {
  // The verdict is written apart from the text around it so that it alone is coloured.
  ZOLT_TRY(put_plain(out, "\ntest result: "));
  if (state.success()) {
    ZOLT_TRY(put_pretty(out, use_color, "ok", GREEN));
  } else {
    ZOLT_TRY(put_pretty(out, use_color, "FAILED", RED));
  }
  std::string rest = summary_counts(state);
  // Without a measured suite time the line simply ends after the counts.
  if (state.exec_time) {
    rest += "; finished in ";
    rest += format_suite_time(*state.exec_time);
  }
  rest += "\n\n";
  return put_plain(out, rest);
}

IoResult<> put_results(OutputLocation& out, const TestOutputList& list,
                       std::string_view kind) {
  std::string header = "\n";
  header += kind;
  header += ":\n";
  ZOLT_TRY(put_plain(out, header));

  // These are views into the entries of the list, not copies, so the list must stay unchanged
  // until the names are written.
  std::vector<std::string_view> names;
  names.reserve(list.size());
  std::string stdouts;
  for (const auto& [desc, output] : list) {
    const std::string_view name = desc.name.as_slice();
    names.push_back(name);
    // The name is recorded before this test, so an entry without output still appears in the
    // closing list.
    if (output.empty()) continue;
    stdouts += "---- ";
    stdouts += name;
    stdouts += " stdout ----\n";
    // Captured bytes need not be valid UTF-8, so they are converted before joining the text.
    stdouts += utf8_lossy(std::span<const unsigned char>(output));
    stdouts += '\n';
  }
  if (!stdouts.empty()) {
    ZOLT_TRY(put_plain(out, "\n"));
    ZOLT_TRY(put_plain(out, stdouts));
  }

  // Outputs keep the order of the list, while names are sorted. For entries b (with output) and a
  // (without), the section shows the header, b's output, the header again, then a and b.
  ZOLT_TRY(put_plain(out, header));
  // char_traits<char> compares as unsigned char: byte order.
  std::stable_sort(names.begin(), names.end());
  for (const std::string_view name : names) {
    ZOLT_TRY(put_plain(out, "    "));
    ZOLT_TRY(put_plain(out, name));
    ZOLT_TRY(put_plain(out, "\n"));
  }
  return {};
}

}  // namespace zolt::test
