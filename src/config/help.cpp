// The help text: usage line, option listing and closing text. Declared in
// cli.hpp beside the option table it lists.
#include <string>
#include <string_view>

#include "config/cli.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"

namespace zolt::test {

namespace {

// Printed after the option listing; starts with the two line breaks that
// leave two empty lines below the last option.
constexpr std::string_view CLOSING_TEXT = R"zolt(

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `#[test]`        - Indicates a function is a test to be run. This function
                       takes no arguments.
    `#[bench]`       - Indicates a function is a benchmark to be run. This
                       function takes one argument (test::Bencher).
    `#[should_panic]` - This function (also labeled with `#[test]`) will only pass if
                        the code causes a panic (an assertion failure or panic!)
                        A message may be provided, which the failure string must
                        contain: #[should_panic(expected = "foo")].
    `#[ignore]`       - When applied to a function which is already attributed as a
                        test, then the test runner will ignore these tests during
                        normal test runs. Running with --ignored or --include-ignored will run
                        these tests.
)zolt";

}  // namespace

// Builds the whole text in memory and prints nothing, so write_usage can send it in one piece.
// Only the option rows come from `table`; the closing text spells out names such as --test-threads
// and --shuffle-seed by hand, so renaming an option means editing CLOSING_TEXT as well.
std::string help_text(std::string_view program, const OptionTable& table) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  text += format_option_rows(table);
  // format_option_rows leaves its last row without a line break, so this one ends that row. The
  // two breaks opening CLOSING_TEXT then make the two empty lines; without this one only a single
  // empty line would remain.
  text += '\n';
  text += CLOSING_TEXT;
  return text;
}

// Takes any Writer, so the text is not tied to standard output. Nothing is returned on failure: a
// failed write or flush ends in a panic.
void write_usage(Writer& out, std::string_view program,
                 const OptionTable& table) {
  auto written = write_all(out, help_text(program, table));
  // Flushed only after a successful write, and its result replaces `written`, so the one check
  // below covers both steps and reports whichever failed first.
  if (written) written = out.flush();
  if (!written) {
    panic_here("failed printing to stdout: " + written.error().describe());
  }
}

void usage(std::string_view program, const OptionTable& table) {
  StdWriter out(StdWriter::Stream::Out);
  write_usage(out, program, table);
}

}  // namespace zolt::test
