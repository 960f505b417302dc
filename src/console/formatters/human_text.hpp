// Text that the two formats meant for people, pretty and terse, print alike:
// the run header, test-name prefixes, the summary sections and counts.
#ifndef ZOLT_CONSOLE_FORMATTERS_HUMAN_TEXT_HPP_
#define ZOLT_CONSOLE_FORMATTERS_HUMAN_TEXT_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/output_location.hpp"
#include "console/state.hpp"
#include "platform/result.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// The writes below only collect bytes in the sink; every formatter event
// ends with the sink's flush(), so each event reaches the reader in one
// piece and a partial line (a name before its test runs) shows at once.

// Writes all of `text`.
IoResult<> put_plain(OutputLocation& out, std::string_view text);
// As put_plain, with `word` in `color` when colour is on and the sink is a
// terminal.
IoResult<> put_pretty(OutputLocation& out, bool use_color,
                      std::string_view word, std::uint32_t color);

// "test {name} ... " or "test {name} - {mode} ... "; a name that pads right
// is followed by spaces up to `name_width` bytes.
IoResult<> put_test_name(OutputLocation& out, const TestDesc& desc,
                         std::size_t name_width);
// The same text, appended to `line`.
void append_test_name(std::string& line, const TestDesc& desc,
                      std::size_t name_width);
// "\nrunning 2 tests\n", with " (shuffle seed: {})" before the line feed.
std::string run_start_line(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed);
// "test {name} has been running for over 60 seconds\n".
std::string timeout_line(const TestDesc& desc);

// "round {} of {}", " (shuffle seed: {})" when shuffled, "\n": a round of a
// repeated run (ZOLT_TEST_REPEAT) starts.
std::string round_start_line(std::uint32_t round, std::uint32_t rounds,
                             std::optional<std::uint64_t> shuffle_seed);

// What follows the result word of a test that ran more than once
// (ZOLT_TEST_RETRIES): " (flaky, passed on attempt 2 of 3)" or
// " (failed all 3 attempts)"; nothing for a test that ran once.
std::string attempts_note(const CompletedTest& test,
                          const ConsoleTestState& state);
// "{name}: {kind}\n".
std::string discovered_line(const TestDesc& desc, std::string_view kind);
// "all doctests ran in {:.2}s; merged doctests compilation took {:.2}s\n".
std::string doctests_times_line(double total_time, double compilation_time);
// ". {} passed; {} failed; {} ignored; {} measured; {} filtered out", and
// "; {} flaky" when failed tests run again.
std::string summary_counts(const ConsoleTestState& state);
// "\ntest result: ok. 1 passed; ...; finished in 0.00s\n\n", the verdict
// coloured.
IoResult<> put_run_result(OutputLocation& out, bool use_color,
                          const ConsoleTestState& state);

// One section of the summary: the header "\n{kind}:\n", the captured output
// of every entry that has some, the header again, then the names sorted.
IoResult<> put_results(OutputLocation& out, const TestOutputList& list,
                         std::string_view kind);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_HUMAN_TEXT_HPP_
