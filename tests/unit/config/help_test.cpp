/*
 * Pins down the help output, from the option table through the layout of its rows to the complete
 * text and the way it is printed. HELP_TEXT is the reference for the whole text, while the row
 * tests look at single entries of optgroups, so that a failure points to the row concerned. The
 * last tests follow the text into a writer, first through write_usage and then through
 * parse_opts_with_env. A change to an option's name, hint, description or position therefore has
 * to be made in HELP_TEXT and in the tests that count rows as well.
 */
#include <string>
#include <variant>
#include <vector>

#include "config/cli.hpp"
#include "config/getopts.hpp"
#include "test_support.hpp"
#include "zolt/test.hpp"

namespace config::help_tests {

using support::FailingWriter;
using support::lookup;
using support::StringWriter;
using zolt::test::format_option_rows;
using zolt::test::help_text;
using zolt::test::HelpPrinted;
using zolt::test::optgroups;
using zolt::test::OptionTable;

namespace {

// One literal per output line, so that trailing spaces are visible. A row is
// four spaces, then "-s, " or four more spaces, then "--long" and its hint
// and one space; the description starts in column 25, on a line of its own
// when the option text does not fit before it, and wraps at 54 characters.
const std::string HELP_TEXT =
    "Usage: ./prog [OPTIONS] [FILTERS...]\n"
    "\n"
    "Options:\n"
    "        --include-ignored \n"
    "                        Run ignored and not ignored tests\n"
    "        --ignored       Run only ignored tests\n"
    "        --force-run-in-process \n"
    "                        Forces tests to run in-process when panic=abort\n"
    "        --exclude-should-panic \n"
    "                        Excludes tests marked as should_panic\n"
    "        --test          Run tests and not benchmarks\n"
    "        --bench         Run benchmarks instead of tests\n"
    "        --list          List all tests and benchmarks\n"
    "        --fail-fast     Don't start new tests after the first failure\n"
    "    -h, --help          Display this message\n"
    "        --logfile PATH  Write logs to the specified file (deprecated)\n"
    "        --no-capture    don't capture stdout/stderr of each task, allow\n"
    "                        printing directly\n"
    "        --test-threads n_threads\n"
    "                        Number of threads used for running tests in "
    "parallel\n"
    "        --skip FILTER   Skip tests whose names contain FILTER (this flag "
    "can\n"
    "                        be used multiple times)\n"
    "    -q, --quiet         Display one character per test instead of one "
    "line.\n"
    "                        Alias to --format=terse\n"
    "        --exact         Exactly match filters rather than by substring\n"
    "        --color auto|always|never\n"
    "                        Configure coloring of output:\n"
    "                        auto = colorize if stdout is a tty and tests are "
    "run\n"
    "                        on serially (default);\n"
    "                        always = always colorize output;\n"
    "                        never = never colorize output;\n"
    "        --format pretty|terse|json|junit\n"
    "                        Configure formatting of output:\n"
    "                        pretty = Print verbose output;\n"
    "                        terse = Display one character per test;\n"
    "                        json = Output a json document;\n"
    "                        junit = Output a JUnit document\n"
    "        --show-output   Show captured stdout of successful tests\n"
    "    -Z unstable-options Enable nightly-only flags:\n"
    "                        unstable-options = Allow use of experimental "
    "features\n"
    "        --report-time   Show execution time of each test.\n"
    "                        Threshold values for colorized output can be\n"
    "                        configured via\n"
    "                        `ZOLT_TEST_TIME_UNIT`, "
    "`ZOLT_TEST_TIME_INTEGRATION`\n"
    "                        and\n"
    "                        `ZOLT_TEST_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        Durations must be specified in milliseconds, "
    "e.g.\n"
    "                        `500,2000` means that the warn time\n"
    "                        is 0.5 seconds, and the critical time is 2 "
    "seconds.\n"
    "                        Not available for --format=terse\n"
    "        --ensure-time   Treat excess of the test execution time limit "
    "as\n"
    "                        error.\n"
    "                        Threshold values for this option can be "
    "configured via\n"
    "                        `ZOLT_TEST_TIME_UNIT`, "
    "`ZOLT_TEST_TIME_INTEGRATION`\n"
    "                        and\n"
    "                        `ZOLT_TEST_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        `CRITICAL_TIME` here means the limit that should "
    "not\n"
    "                        be exceeded by test.\n"
    "        --shuffle       Run tests in random order\n"
    "        --shuffle-seed SEED\n"
    "                        Run tests in random order; seed the random "
    "number\n"
    "                        generator with SEED\n"
    "\n"
    "\n"
    "The FILTER string is tested against the name of all tests, and only "
    "those\n"
    "tests whose names contain the filter are run. Multiple filter strings "
    "may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to "
    "run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by "
    "default.\n"
    "This can be overridden with the --no-capture flag to a value other than "
    "\"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `#[test]`        - Indicates a function is a test to be run. This "
    "function\n"
    "                       takes no arguments.\n"
    "    `#[bench]`       - Indicates a function is a benchmark to be run. "
    "This\n"
    "                       function takes one argument (test::Bencher).\n"
    "    `#[should_panic]` - This function (also labeled with `#[test]`) will "
    "only pass if\n"
    "                        the code causes a panic (an assertion failure or "
    "panic!)\n"
    "                        A message may be provided, which the failure "
    "string must\n"
    "                        contain: #[should_panic(expected = \"foo\")].\n"
    "    `#[ignore]`       - When applied to a function which is already "
    "attributed as a\n"
    "                        test, then the test runner will ignore these "
    "tests during\n"
    "                        normal test runs. Running with --ignored or "
    "--include-ignored will run\n"
    "                        these tests.\n";

// The first line that differs, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  // Counted from 1, as editors do.
  std::size_t line = 1;
  // Index at which the current line begins. One variable serves both strings because everything
  // before k has been found equal.
  std::size_t start = 0;
  // Stops at the end of the shorter string, so neither index can run past its end.
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (a[k] != b[k]) {
      const std::size_t ea = a.find('\n', start);
      const std::size_t eb = b.find('\n', start);
      return "line " + std::to_string(line) + ":\n  got  [" +
             a.substr(start, ea - start) + "]\n  want [" +
             b.substr(start, eb - start) + "]";
    }
    // Reached only when both strings have the same character here, so a break ends the line in
    // both of them.
    if (a[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  // No difference was found in the common part, so either the strings are equal or one is the
  // beginning of the other. "a\n" against "a\nb" ends here with "lengths differ".
  return a.size() == b.size() ? "" : "lengths differ";
}

// Lays out one option as a table of its own. Rows are numbered from 1, so number must lie between
// 1 and the size of the table; 0 would wrap around to a huge index.
std::string row_of(std::size_t number) {
  return format_option_rows({optgroups()[number - 1]});
}

// The 24 blanks that put a continued description in column 25. The parentheses matter: with braces
// this would be a string of two characters.
const std::string DESC_INDENT(24, ' ');

}  // namespace

// Compares the text built from the real option table with HELP_TEXT, down to trailing spaces and
// empty lines.
ZOLT_TEST(help_text_is_exact) {
  const std::string got = help_text("./prog", optgroups());
  // Runs before the full comparison so that a mismatch is reported as one line instead of two long
  // texts.
  ZOLT_ASSERT_EQ(first_difference(got, HELP_TEXT), std::string());
  // Compares the texts directly, so the result does not rest on first_difference alone.
  ZOLT_ASSERT_EQ(got, HELP_TEXT);
}

// Fixes the order as well as the names, because row_of and the layout tests below address options
// by their position.
ZOLT_TEST(table_has_the_23_listed_options_in_order) {
  const OptionTable t = optgroups();
  // The empty entry in row 19 stands for -Z, which has a short name only.
  const std::vector<std::string> names = {"include-ignored",
                                          "ignored",
                                          "force-run-in-process",
                                          "exclude-should-panic",
                                          "test",
                                          "bench",
                                          "list",
                                          "fail-fast",
                                          "help",
                                          "logfile",
                                          "no-capture",
                                          "test-threads",
                                          "skip",
                                          "quiet",
                                          "exact",
                                          "color",
                                          "format",
                                          "show-output",
                                          "",
                                          "report-time",
                                          "ensure-time",
                                          "shuffle",
                                          "shuffle-seed"};
  // Has to hold before the loop, which runs to the size of t but also indexes names.
  ZOLT_ASSERT_EQ(t.size(), names.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    ZOLT_ASSERT_EQ(t[k].long_name, names[k], "row " + std::to_string(k + 1));
  }
  // Indexes count from 0 here: 8, 13 and 18 are rows 9, 14 and 19.
  ZOLT_ASSERT_EQ(t[8].short_name, std::string("h"));
  ZOLT_ASSERT_EQ(t[13].short_name, std::string("q"));
  ZOLT_ASSERT_EQ(t[18].short_name, std::string("Z"));
  // The help shows the option as no-capture, which this search does not match; the spelling
  // without the hyphen must not appear anywhere in the text.
  ZOLT_ASSERT(help_text("p", t).find("nocapture") == std::string::npos);
}

// Picks rows that show the different layouts: a short option text with padding, one that exactly
// fills the space, some that push the description to the next line, and descriptions that wrap.
ZOLT_TEST(rows_align_descriptions_in_column_25_and_wrap_them) {
  // Eight blanks, 17 characters of name and the space after it make 26, too many to start a
  // description in column 25. The space stays at the end of the line.
  ZOLT_ASSERT_EQ(row_of(1), "        --include-ignored \n" + DESC_INDENT +
                                "Run ignored and not ignored tests");
  ZOLT_ASSERT_EQ(row_of(9), std::string("    -h, --help          "
                                        "Display this message"));
  // The tightest fit: the option text has 23 characters, which leaves exactly one space before
  // column 25.
  ZOLT_ASSERT_EQ(row_of(19),
                 "    -Z unstable-options Enable nightly-only flags:\n" +
                     DESC_INDENT +
                     "unstable-options = Allow use of experimental features");
  // The first line has 47 characters up to "allow"; a space and "printing" would make 56, more
  // than the 54 allowed.
  ZOLT_ASSERT_EQ(row_of(11),
                 "        --no-capture    don't capture stdout/stderr of "
                 "each task, allow\n" +
                     DESC_INDENT + "printing directly");
  // With a hint the line ends directly after it, without the trailing space seen in row 1. The
  // line that ends in "run" has 52 characters, and " on" would make it 55, so it breaks there. The
  // other breaks separate the entries of the description.
  ZOLT_ASSERT_EQ(row_of(16),
                 "        --color auto|always|never\n" + DESC_INDENT +
                     "Configure coloring of output:\n" + DESC_INDENT +
                     "auto = colorize if stdout is a tty and tests are run\n" +
                     DESC_INDENT + "on serially (default);\n" + DESC_INDENT +
                     "always = always colorize output;\n" + DESC_INDENT +
                     "never = never colorize output;");
  // The description has 52 characters and so stays on one line, although the option text before it
  // needs a line of its own.
  ZOLT_ASSERT_EQ(row_of(12),
                 "        --test-threads n_threads\n" + DESC_INDENT +
                     "Number of threads used for running tests in parallel");
}

// Checks the place of the description for the whole table, where the test above compares only
// chosen rows. Renaming an option or changing its hint can move its row from one group to the
// other.
ZOLT_TEST(only_the_long_rows_start_their_description_on_the_next_line) {
  const OptionTable t = optgroups();
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t number = k + 1;
    const std::string label = "row " + std::to_string(number);
    // These are the rows whose option text has more than 23 characters, so that no space would be
    // left before column 25. Row 23 has 27: eight blanks, 14 for --shuffle-seed, a space and four
    // for SEED.
    const bool next_line = number == 1 || number == 3 || number == 4 ||
                           number == 12 || number == 16 || number == 17 ||
                           number == 23;
    const std::string row = format_option_rows({t[k]});
    // Is npos for a row of one line; substr then takes the whole row as its first line.
    const std::size_t first_end = row.find('\n');
    const std::string first = row.substr(0, first_end);
    if (next_line) {
      // A shorter first line would have had room for the description beside it.
      ZOLT_ASSERT(first.size() >= 24, label);
      ZOLT_ASSERT_EQ(row.substr(first_end + 1, 24), DESC_INDENT, label);
      // The second line starts at first_end + 1, so this is its 25th character. It must be the
      // first letter of the description, not more indentation.
      ZOLT_ASSERT(row[first_end + 25] != ' ', label);
    } else {
      // Makes sure that index 24, read in the next check, belongs to the first line.
      ZOLT_ASSERT(first.size() > 24, label);
      // Column 24 must be blank and column 25 must not be, which places the start of the
      // description exactly.
      ZOLT_ASSERT(row[23] == ' ' && row[24] != ' ', label);
    }
  }
}

// The program name goes into the line unchanged, even when it is empty.
ZOLT_TEST(usage_line_names_the_program_as_received) {
  // The length covers the line with its break: 37 characters with the six of ./prog.
  ZOLT_ASSERT_EQ(help_text("./prog", optgroups()).substr(0, 37),
                 std::string("Usage: ./prog [OPTIONS] [FILTERS...]\n"));
  // Without those six characters 31 remain. The blanks on both sides of the name stay, hence two
  // in a row.
  ZOLT_ASSERT_EQ(help_text("", optgroups()).substr(0, 31),
                 std::string("Usage:  [OPTIONS] [FILTERS...]\n"));
}

// Guards the two places where a line break is easily lost or doubled: the end of the text and the
// seam between the options and the explanation of filters.
ZOLT_TEST(text_ends_after_these_tests_with_two_empty_lines_before_filters) {
  const std::string text = help_text("p", optgroups());
  const std::string tail = "                        these tests.\n";
  // Compares from the end, so an additional empty line after the last sentence would fail.
  ZOLT_ASSERT_EQ(text.substr(text.size() - tail.size()), tail);
  // The first of the three breaks ends the last option row, and the other two make the empty
  // lines.
  ZOLT_ASSERT(text.find("generator with SEED\n\n\nThe FILTER string") !=
              std::string::npos);
}

// The count is checked besides the text, since the same text written in pieces would pass a
// comparison of the text alone.
ZOLT_TEST(usage_writes_the_text_in_one_write) {
  StringWriter out;
  zolt::test::write_usage(out, "./prog", optgroups());
  ZOLT_ASSERT_EQ(out.writes, 1);
  ZOLT_ASSERT_EQ(out.text, HELP_TEXT);
}

// A writer that fails must lead to a panic and not to a silent return. The expected string ends
// after the colon, so the cause that follows it is left open.
ZOLT_TEST(usage_panics_when_standard_output_fails,
          zolt::test::should_panic("failed printing to stdout: ")) {
  FailingWriter out;
  zolt::test::write_usage(out, "./prog", optgroups());
}

// A request for help is answered before option values and environment variables are judged, so
// mistakes in either do not get in its way.
ZOLT_TEST(help_requests_print_the_help_and_nothing_else) {
  // The first entry is the program name, as in argv. The requests spell the option in several
  // ways, among them --h and a group of short flags after a free argument, and some add further
  // options such as a color that does not exist.
  const std::vector<std::vector<std::string>> requests = {
      {"./prog", "-h"},
      {"./prog", "--help"},
      {"./prog", "--h"},
      {"./prog", "--help", "--color=purple"},
      {"./prog", "filter", "-qh"},
      {"./prog", "--help", "--format", "json", "--test-threads", "0"},
      {"./prog", "-Zunstable-options", "--help", "--report-time"},
  };
  for (const auto& args : requests) {
    // New writers for each request, so that the text of an earlier one cannot add to the
    // comparison.
    StringWriter out;
    StringWriter err;
    // The seed and the time limit are deliberately malformed: neither is a number, and a time
    // limit is expected as two durations such as `500,2000`.
    const auto r = zolt::test::parse_opts_with_env(
        args,
        lookup({{"ZOLTC_BOOTSTRAP", "1"},
                {"ZOLT_TEST_SHUFFLE_SEED", "x"},
                {"ZOLT_TEST_TIME_UNIT", "bad"}}),
        out, err);
    // Reading args[1] relies on every request having at least one argument after the program name.
    const std::string label = args[1] + (args.size() > 2 ? " ..." : "");
    // The result must say that help was printed, so that the caller can tell it from parsed
    // options.
    ZOLT_ASSERT(std::holds_alternative<HelpPrinted>(r), label);
    ZOLT_ASSERT_EQ(out.text, HELP_TEXT, label);
    // Nothing may reach the error writer, not even a remark about the malformed variables.
    ZOLT_ASSERT_EQ(err.text, std::string(), label);
  }
}

}  // namespace config::help_tests
