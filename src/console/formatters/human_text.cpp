#include "console/formatters/human_text.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "config/time.hpp"
#include "platform/text.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

IoResult<> write_plain(OutputLocation& out, std::string_view text) {
  ZOLT_TRY(out.write_all(text));
  return out.flush();
}

IoResult<> write_pretty(OutputLocation& out, bool use_color,
                        std::string_view word, std::uint32_t color) {
  // Plain output, and a terminal with colour turned off, get the bare word.
  Terminal* term = use_color ? out.terminal() : nullptr;
  if (term != nullptr) ZOLT_TRY(term->fg(color));
  ZOLT_TRY(out.write_all(word));
  if (term != nullptr) ZOLT_TRY(term->reset());
  return out.flush();
}

std::string test_name_prefix(const TestDesc& desc, std::size_t name_width) {
  std::string text = "test ";
  text += desc.padded_name(name_width, desc.name.padding());
  if (const auto mode = desc.test_mode()) {
    text += " - ";
    text += *mode;
  }
  text += " ... ";
  return text;
}

std::string run_start_line(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning " + std::to_string(test_count) + " test";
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

std::string discovered_line(const TestDesc& desc, std::string_view kind) {
  std::string line(desc.name.as_slice());
  line += ": ";
  line += kind;
  line += '\n';
  return line;
}

std::string summary_counts(const ConsoleTestState& state) {
  return ". " + std::to_string(state.passed) + " passed; " +
         std::to_string(state.failed) + " failed; " +
         std::to_string(state.ignored) + " ignored; " +
         std::to_string(state.measured) + " measured; " +
         std::to_string(state.filtered_out) + " filtered out";
}

IoResult<> write_results(OutputLocation& out, const TestOutputList& list,
                         std::string_view kind) {
  std::string header = "\n";
  header += kind;
  header += ":\n";
  ZOLT_TRY(write_plain(out, header));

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
    ZOLT_TRY(write_plain(out, "\n"));
    ZOLT_TRY(write_plain(out, stdouts));
  }

  ZOLT_TRY(write_plain(out, header));
  // char_traits<char> compares as unsigned char: byte order.
  std::stable_sort(names.begin(), names.end());
  for (const std::string_view name : names) {
    std::string line = "    ";
    line += name;
    line += '\n';
    ZOLT_TRY(write_plain(out, line));
  }
  return {};
}

}  // namespace zolt::test
