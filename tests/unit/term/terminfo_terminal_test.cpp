/*
 * Checks the terminal that writes colours and resets by expanding terminfo capabilities. Most
 * tests build a TermInfo in memory with described, hand it to terminal, and compare the bytes that
 * reach a Record with the value returned: true when a capability was used, false when the terminal
 * cannot do it, or an error. One test goes through create with a description compiled by tic, and
 * the last runs a formatter on top of a terminal to see the sequences in real output.
 */
#include "term/terminfo_terminal.hpp"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <zolt/test.hpp>

#include "../console/sinks.hpp"
#include "config/time.hpp"
#include "console/formatters/pretty.hpp"
#include "console/state.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "terminfo_files.hpp"

namespace zolt::test::terminfo_terminal_tests {

namespace {

using console_testing::Record;
using console_testing::StringWriter;

// Builds a description holding just the given capabilities, so a test can leave out one that the
// terminal looks for.
TermInfo described(
    std::optional<std::uint32_t> colors,
    std::initializer_list<std::pair<const char*, const char*>> strings) {
  TermInfo info;
  info.names = {"zt"};
  // Without a count the entry is absent, which differs from a count of 0. Both must come out as no
  // colour support.
  if (colors) info.numbers.emplace("colors", *colors);
  for (const auto& [name, value] : strings) info.strings.emplace(name, value);
  return info;
}

const std::pair<const char*, const char*> SETAF = {"setaf", "\x1b[3%p1%dm"};
const std::pair<const char*, const char*> SETAB = {"setab", "\x1b[4%p1%dm"};
// The 256-colour form: bright colours by their own sequence.
const std::pair<const char*, const char*> SETAF_256 = {
    "setaf",
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"};

// The writer puts its output into the caller's record, so the record must outlive the terminal.
std::unique_ptr<TerminfoTerminal> terminal(Record& record, TermInfo info) {
  return TerminfoTerminal::new_with_terminfo(
      std::make_unique<StringWriter>(record), std::move(info));
}

// What one call wrote, and what it returned ("true", "false" or the
// error's text).
template <class F>
std::pair<std::string, std::string> call(Record& record, F f) {
  // Clearing first makes the text belong to this call alone, even when one record serves several
  // calls. The text is returned on failure too, so partial output would show.
  record.text.clear();
  const IoResult<bool> r = f();
  std::string returned =
      r ? (r.value() ? "true" : "false") : r.error().describe();
  return {record.text, returned};
}

}  // namespace

ZOLT_TEST(colours_need_setaf_setab_and_a_count) {
  struct Case {
    TermInfo info;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {described(8, {SETAF, SETAB}), 8},
      {described(256, {SETAF_256, SETAB}), 256},
      {described(8, {SETAF}), 0},
      {described(8, {SETAB}), 0},
      {described(std::nullopt, {SETAF, SETAB}), 0},
      {described(0, {SETAF, SETAB}), 0},
      {msys_terminfo(), 8},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    // The description is copied into the terminal because the table is const.
    ZOLT_ASSERT_EQ(terminal(record, c.info)->color_count(), c.expected, row);
  }
}

ZOLT_TEST(fg_writes_setaf_for_the_colours_the_terminal_has) {
  struct Case {
    TermInfo info;
    std::uint32_t color;
    std::string_view written, returned;
  };
  // On 8 colours, 9 becomes 9 - 8 = 1 and 15 becomes 7. Colours 20 and 24 lie past the bright
  // range 8 to 15, so they are refused rather than reduced. With SETAF_256, 9 is not below 8 but
  // is below 16, giving "9" and then 9 - 8 = 1, hence 91; 200 passes both tests and takes the 38;5
  // form.
  const Case cases[] = {
      {described(8, {SETAF, SETAB}), RED, "\x1b[31m", "true"},
      // A bright colour falls back to its normal form on 8 colours...
      {described(8, {SETAF, SETAB}), 9, "\x1b[31m", "true"},
      {described(8, {SETAF, SETAB}), 15, "\x1b[37m", "true"},
      // ...and is kept where it exists.
      {described(16, {SETAF_256, SETAB}), 9, "\x1b[91m", "true"},
      {described(256, {SETAF_256, SETAB}), 200, "\x1b[38;5;200m", "true"},
      {described(8, {SETAF, SETAB}), 20, "", "false"},
      {described(8, {SETAF, SETAB}), 8 + 16, "", "false"},
      {described(8, {SETAF}), GREEN, "", "false"},
      {described(std::nullopt, {SETAF, SETAB}), 3, "", "false"},
  };
  for (const Case& c : cases) {
    Record record;
    auto term = terminal(record, c.info);
    const auto [written, returned] =
        call(record, [&] { return term->fg(c.color); });
    ZOLT_ASSERT_EQ(written, c.written, std::to_string(c.color));
    ZOLT_ASSERT_EQ(returned, c.returned, std::to_string(c.color));
  }
}

ZOLT_TEST(only_missing_bright_colours_are_dimmed) {
  Record record;
  auto eight = terminal(record, described(8, {SETAF, SETAB}));
  auto none = terminal(record, described(8, {SETAF}));
  auto sixteen = terminal(record, described(16, {SETAF, SETAB}));
  struct Case {
    // References, since the three terminals stay owned by their unique_ptrs above.
    const TerminfoTerminal& term;
    std::uint32_t color, expected;
  };
  // A colour loses 8 only if it lies in 8 to 15 and the terminal's count does not reach it. The
  // terminal without setab has a count of 0, so 9 still becomes 1, while 3 has no darker form. The
  // largest 32-bit value passes through without wrapping.
  const Case cases[] = {
      {*eight, 7, 7},   {*eight, 8, 0},     {*eight, 15, 7},
      {*eight, 16, 16}, {*none, 9, 1},      {*none, 3, 3},
      {*sixteen, 9, 9}, {*sixteen, 15, 15}, {*eight, 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(c.term.dim_if_necessary(c.color), c.expected, row);
  }
}

ZOLT_TEST(reset_takes_sgr0_then_sgr_then_op) {
  const std::pair<const char*, const char*> sgr0 = {"sgr0", "\x1b(B\x1b[m"};
  // With every attribute parameter 0 only the reset part remains.
  const std::pair<const char*, const char*> sgr = {
      "sgr", "\x1b[0%?%p1%t;7%;%?%p2%t;4%;m"};
  const std::pair<const char*, const char*> op = {"op", "\x1b[39;49m"};
  struct Case {
    TermInfo info;
    std::string_view written, returned;
  };
  // Each row removes the capability that won the row before, which shows the order of preference.
  // With none of the three left, reset returns false and writes nothing.
  const Case cases[] = {
      {described(8, {sgr0, sgr, op}), "\x1b(B\x1b[m", "true"},
      {described(8, {sgr, op}), "\x1b[0m", "true"},
      {described(8, {op}), "\x1b[39;49m", "true"},
      {described(8, {SETAF, SETAB}), "", "false"},
      // A cancelled sgr0 is present and empty: it wins, writing nothing.
      {described(8, {{"sgr0", ""}, op}), "", "true"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    Record record;
    auto term = terminal(record, c.info);
    const auto [written, returned] =
        call(record, [&] { return term->reset(); });
    ZOLT_ASSERT_EQ(written, c.written, row);
    ZOLT_ASSERT_EQ(returned, c.returned, row);
  }
}

ZOLT_TEST(capabilities_that_do_not_expand_are_invalid_data) {
  Record record;
  // The setaf here starts with two literal bytes before the bad operation. They would reach the
  // record if output were written during expansion instead of after it. In sgr0, "%p1" pushes a
  // number, which "%s" then rejects.
  auto term = terminal(
      record, described(8, {{"setaf", "\x1b[%z"}, SETAB, {"sgr0", "%p1%s"}}));
  // The count and both colour strings are present, so fg gets as far as expanding setaf. The
  // failure must come back as an error carrying the expansion's own message, not as false.
  const IoResult<bool> fg = term->fg(RED);
  ZOLT_ASSERT(!fg);
  ZOLT_ASSERT_EQ(fg.error().code, std::errc::invalid_argument);
  ZOLT_ASSERT_EQ(fg.error().message, "unrecognized format option z");
  const IoResult<bool> reset = term->reset();
  ZOLT_ASSERT(!reset);
  ZOLT_ASSERT_EQ(reset.error().code, std::errc::invalid_argument);
  ZOLT_ASSERT_EQ(reset.error().message, "non-number on stack with %s");
  ZOLT_ASSERT_EQ(record.text, "", "nothing of a failed expansion is written");
}

ZOLT_TEST(apply_cap_expands_with_fresh_variables_each_time) {
  Record record;
  // Shows variable A, then stores the parameter in it.
  auto term = terminal(record, described(8, {{"cuf", "%gA%d%p1%PA"}}));
  const Param five[] = {5};
  // The first round stores 5 in A. If variables outlived a call, the second round would print 5
  // instead of 0.
  for (int i = 0; i < 2; ++i) {
    const auto [written, returned] =
        call(record, [&] { return term->apply_cap("cuf", five); });
    ZOLT_ASSERT_EQ(written, "0");
    ZOLT_ASSERT_EQ(returned, "true");
  }
  // A capability the description lacks is not an error: the call returns false and writes nothing.
  const auto [written, returned] =
      call(record, [&] { return term->apply_cap("cup", five); });
  ZOLT_ASSERT_EQ(written, "");
  ZOLT_ASSERT_EQ(returned, "false");
}

ZOLT_TEST(write_errors_come_back_unchanged) {
  Record record;
  // With no writes allowed, the very first one fails.
  record.writes_before_failure = 0;
  auto term = terminal(record, msys_terminfo());
  // Both calls run before the loop body, so reset is tried on a writer that has already failed and
  // must report the same code.
  for (const IoResult<bool>& r : {term->fg(GREEN), term->reset()}) {
    ZOLT_ASSERT(!r);
    ZOLT_ASSERT_EQ(r.error().code, std::errc::io_error);
  }
  ZOLT_ASSERT(!term->write("x"));
}

ZOLT_TEST(the_built_in_description_writes_ansi_sequences) {
  Record record;
  auto term = terminal(record, msys_terminfo());
  ZOLT_ASSERT_EQ(call(record, [&] { return term->fg(GREEN); }).first,
                 "\x1b[32m");
  ZOLT_ASSERT_EQ(call(record, [&] { return term->reset(); }).first, "\x1b[0m");
}

ZOLT_TEST(create_needs_a_description) {
  const terminfo_files::TempDir dir;
  // This needs tic on the machine; the helper panics if it cannot compile the source.
  terminfo_files::tic(dir,
                      "zt-ansi|ansi colours,\n\tcolors#8,"
                      " setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n");
  Record record;
  // Each call builds its own environment. A null msyscon leaves that variable unset instead of
  // setting it to an empty string.
  auto make = [&](std::optional<std::string> term, const char* msyscon) {
    TermEnv env;
    env.term = std::move(term);
    env.terminfo = dir.str();
    env.terminfo_dirs = "";  // keeps the home directory out of the search
    if (msyscon != nullptr) env.msyscon = msyscon;
    return TerminfoTerminal::create(std::make_unique<StringWriter>(record),
                                    env);
  };
  ZOLT_ASSERT_EQ(make(std::nullopt, nullptr), nullptr);
  // The MSYSCON fallback does not make up for a missing TERM: without a name, create returns null.
  ZOLT_ASSERT_EQ(make(std::nullopt, "mintty.exe"), nullptr);
  // A name with no description is also null as long as MSYSCON is unset.
  ZOLT_ASSERT_EQ(make("zt-missing", nullptr), nullptr);
  const auto ansi = make("zt-ansi", nullptr);
  ZOLT_ASSERT(ansi != nullptr);
  ZOLT_ASSERT_EQ(ansi->color_count(), 8u);
  // The same unknown name now succeeds, because "mintty.exe" selects the built-in description. Its
  // name, cygwin, tells it apart from a file found on disk.
  const auto mintty = make("zt-missing", "mintty.exe");
  ZOLT_ASSERT(mintty != nullptr);
  ZOLT_ASSERT_EQ(mintty->info().names, std::vector<std::string>({"cygwin"}));
}

// The formatter's colour goes through the terminal's own sequences: the
// word alone is wrapped, the flush comes after the reset.
ZOLT_TEST(the_pretty_summary_colours_only_its_verdict) {
  Record record;
  // Makes a flush visible in the text, as the "|" that ends the expected string.
  record.mark_flushes = true;
  auto term = terminal(record, msys_terminfo());
  // The formatter takes over the terminal, so the output is checked through the record, which is
  // declared first and is destroyed last.
  PrettyFormatter f(
      OutputLocation(OutputLocation::TerminalOutput{std::move(term)}), true, 0,
      false, std::nullopt);
  ConsoleTestState st{};
  // Ten million nanoseconds are 0.01 s, the time the summary prints. The other fields start at
  // zero, so every count is 0 and the verdict is "ok".
  st.exec_time = Duration{0, 10'000'000};
  ZOLT_ASSERT(f.write_run_finish(st));
  ZOLT_ASSERT_EQ(record.text,
                 "\ntest result: \x1b[32mok\x1b[0m. 0 passed; 0 failed; "
                 "0 ignored; 0 measured; 0 filtered out; finished in "
                 "0.01s\n\n|");
}

}  // namespace zolt::test::terminfo_terminal_tests
