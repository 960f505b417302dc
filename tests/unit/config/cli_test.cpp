/*
 * Checks how a command line and a set of environment variables turn into test options, an error or
 * a panic. Most expectations are rows of CASES, which the first test parses, renders as text with
 * describe and compares with edited defaults or an error message. Separate tests cover what such a
 * row cannot express: the default values themselves, text written to the output streams, and
 * panics. The environment is handed in through lookup, so each case states the variables it
 * depends on. The number parser and the colour policy are tested directly at the end.
 */
#include "config/cli.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/options.hpp"
#include "platform/io.hpp"
#include "test_support.hpp"
#include "zolt/test.hpp"

namespace config::cli_tests {

using support::Env;
using support::FailingWriter;
using support::lookup;
using support::panic_message_of;
using support::StringWriter;
using zolt::test::ColorConfig;
using zolt::test::Duration;
using zolt::test::HelpPrinted;
using zolt::test::OptError;
using zolt::test::OutputFormat;
using zolt::test::parse_opts_with_env;
using zolt::test::parse_u64;
using zolt::test::ParsedOpts;
using zolt::test::RunIgnored;
using zolt::test::TestOpts;
using zolt::test::TestTimeOptions;
using zolt::test::TimeThreshold;

namespace {

// With this variable set, `-Z unstable-options` is accepted, which in turn unlocks the gated
// flags; the variable alone changes nothing. CASES copies this map during static initialisation,
// which follows the order of definition within a file, so it has to stay above that table.
const Env NIGHTLY = {{"ZOLTC_BOOTSTRAP", "1"}};

// The map is taken by value, so the caller's copy stays as it was. The assignment comes last and
// would replace a ZOLTC_BOOTSTRAP entry already in `more`.
Env nightly_with(Env more) {
  more["ZOLTC_BOOTSTRAP"] = "1";
  return more;
}

// Describes every field, so that a mismatch shows which one differs.
std::string describe(const TestOpts& o) {
  // The text is compared as well as printed. A field added to TestOpts should be added here too,
  // or a difference in it shows up only in the == check of the table test, without naming the
  // field.
  const auto b = [](bool v) { return v ? "1" : "0"; };
  const auto list = [](const std::vector<std::string>& v) {
    std::string s = "[";
    // The quotes keep one entry \"a b\" apart from the two entries \"a\" and \"b\".
    for (const auto& x : v) s += "\"" + x + "\" ";
    return s + "]";
  };
  const auto u = [](const std::optional<std::uint64_t>& v) {
    // The test is for presence, so a seed of 0 prints as 0 and only an unset one as a dash.
    return v ? std::to_string(*v) : std::string("-");
  };
  const auto d = [](const Duration& x) {
    // Seconds and nanoseconds are printed as stored, without rounding: secs 2 and nanos 0 give
    // 2s0ns.
    return std::to_string(x.secs) + "s" + std::to_string(x.nanos) + "ns";
  };
  const auto t = [&](const TimeThreshold& x) {
    return d(x.warn) + "/" + d(x.critical);
  };
  std::string s;
  s += "list=" + std::string(b(o.list));
  s += " filters=" + list(o.filters);
  s += " exact=" + std::string(b(o.filter_exact));
  s += " force_in_process=" + std::string(b(o.force_run_in_process));
  s += " exclude_should_panic=" + std::string(b(o.exclude_should_panic));
  // Enums appear as their underlying number, so a mismatch has to be read against the order of the
  // enumerators.
  s += " run_ignored=" + std::to_string(static_cast<int>(o.run_ignored));
  s += " run_tests=" + std::string(b(o.run_tests));
  s += " run_benchmarks=" + std::string(b(o.run_benchmarks));
  s += " logfile=" + (o.logfile ? *o.logfile : std::string("-"));
  s += " nocapture=" + std::string(b(o.nocapture));
  s += " color=" + std::to_string(static_cast<int>(o.color));
  s += " format=" + std::to_string(static_cast<int>(o.format));
  s += " shuffle=" + std::string(b(o.shuffle));
  s += " seed=" + u(o.shuffle_seed);
  s += " threads=" + u(o.test_threads);
  s += " skip=" + list(o.skip);
  // Present but default time options print their thresholds, while absent ones print a dash. This
  // separates a run with --report-time from one without it.
  if (o.time_options) {
    s += " time=" + std::string(b(o.time_options->error_on_excess)) + " " +
         t(o.time_options->unit_threshold) + " " +
         t(o.time_options->integration_threshold) + " " +
         t(o.time_options->doctest_threshold);
  } else {
    s += " time=-";
  }
  s += " fail_fast=" + std::string(b(o.fail_fast));
  s += " display_output=" + std::string(b(o.options.display_output));
  s += " panic_abort=" + std::string(b(o.options.panic_abort));
  return s;
}

// Gives every outcome a text, so the table test can compare without knowing which alternative it
// got. An unexpected success then shows its options in the failure message instead of making
// std::get throw. The \"error: \" prefix must match the one the table test puts before its
// expected message.
std::string describe(const ParsedOpts& r) {
  if (std::holds_alternative<HelpPrinted>(r)) return "help";
  if (const auto* e = std::get_if<OptError>(&r)) return "error: " + e->message;
  return describe(std::get<TestOpts>(r));
}

// Rows have no names, so their input identifies them in a failure, for example ZOLTC_BOOTSTRAP=1 [
// \"prog\" \"-Z\" \"other\" ]. Quoting each argument keeps empty ones and ones with spaces
// visible.
std::string label_of(const std::vector<std::string>& args, const Env& env) {
  std::string s;
  for (const auto& [k, v] : env) s += k + "=" + v + " ";
  s += "[";
  for (const auto& a : args) s += " \"" + a + "\"";
  return s + " ]";
}

// One row of the table. A row with an error message leaves `expect` out, as it would not be
// called; in a row without one, a null `expect` means exactly the defaults. Being a plain function
// pointer, `expect` takes only lambdas that capture nothing.
struct Case {
  std::vector<std::string> args;
  Env env;
  // The expected message; empty when options are expected.
  std::string error;
  // How the expected options differ from the defaults.
  void (*expect)(TestOpts&) = nullptr;
};

// Runs the parser and drops whatever it writes. Tests that care about the written text call
// parse_opts_with_env with writers of their own.
ParsedOpts parse(const std::vector<std::string>& args, const Env& env) {
  StringWriter out;
  StringWriter err;
  return parse_opts_with_env(args, lookup(env), out, err);
}

// Starts with the closing quote of the flag's name, so a row supplies only the beginning: The
// \"shuffle + this gives: The \"shuffle\" flag is only accepted and so on. The messages for
// --format and --shuffle-seed are worded differently and are therefore written out in full.
const std::string GATED_FLAG_END =
    "\" flag is only accepted on the nightly compiler with -Z "
    "unstable-options";

// The first argument is the program name and is dropped: {\"prog\"} yields no filter, the same as
// an empty list. Rows are independent of each other, so their order serves only the reader.
// Several come in pairs that differ in one point, such as a gated flag with and without `-Z
// unstable-options`, and should be changed together. An explicit --format wins over -q, which is
// why the row with both -q and pretty expects plain defaults.
const Case CASES[] = {
    // Defaults.
    {{}, {}, "", nullptr},
    {{"prog"}, {}, "", nullptr},
    {{"prog"}, {{"ZOLTC_BOOTSTRAP", "1"}}, "", nullptr},
    // Format and quiet.
    {{"prog", "-q"},
     {},
     "",
     [](TestOpts& o) { o.format = OutputFormat::Terse; }},
    {{"prog", "--quiet"},
     {},
     "",
     [](TestOpts& o) { o.format = OutputFormat::Terse; }},
    {{"prog", "-q", "--format", "pretty"}, {}, "", nullptr},
    {{"prog", "--format=terse"},
     {},
     "",
     [](TestOpts& o) { o.format = OutputFormat::Terse; }},
    {{"prog", "-q", "-q"}, {}, "Option 'quiet' given more than once"},
    {{"prog", "--format", "json"},
     {},
     "The \"json\" format is only accepted on the nightly compiler with -Z "
     "unstable-options"},
    {{"prog", "--format", "junit"},
     {},
     "The \"junit\" format is only accepted on the nightly compiler with -Z "
     "unstable-options"},
    {{"prog", "-Z", "unstable-options", "--format", "json"},
     NIGHTLY,
     "",
     [](TestOpts& o) { o.format = OutputFormat::Json; }},
    {{"prog", "-Zunstable-options", "-q", "--format=junit"},
     NIGHTLY,
     "",
     [](TestOpts& o) { o.format = OutputFormat::Junit; }},
    {{"prog", "--format", "xml"},
     {},
     "argument for --format must be pretty, terse, json or junit (was xml)"},
    {{"prog", "--format", "JSON"},
     {},
     "argument for --format must be pretty, terse, json or junit (was JSON)"},
    {{"prog", "--format="},
     {},
     "argument for --format must be pretty, terse, json or junit (was )"},
    {{"prog", "--format"}, {}, "Argument to option 'format' missing"},
    // Help requests are rejected by the parser before anything else.
    {{"prog", "-h", "-h"}, {}, "Option 'help' given more than once"},
    {{"prog", "--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {{"prog", "--help=1"}, {}, "Option 'help' does not take an argument"},
    // Filters, skips, exact.
    {{"prog", "--skip", "a", "--skip", "b"},
     {},
     "",
     [](TestOpts& o) {
       // Repeating --skip adds to the list in the order given, unlike --exact in the next row,
       // where a second use is an error.
       o.skip = {"a", "b"};
     }},
    {{"prog", "--exact", "a", "--exact"},
     {},
     "Option 'exact' given more than once"},
    {{"prog", "b", "--exact", "a"},
     {},
     "",
     [](TestOpts& o) {
       // A filter does not end the options: --exact still counts after \"b\", and the filters keep
       // their order from the command line.
       o.filter_exact = true;
       o.filters = {"b", "a"};
     }},
    {{"prog", "a", "--", "--list", "b"},
     {},
     "",
     [](TestOpts& o) {
       // After the bare `--` everything is a filter, even text that looks like an option. So
       // --list lands among the filters, o.list stays false, and the `--` itself is not kept.
       o.filters = {"a", "--list", "b"};
     }},
    {{"prog", "--list"}, {}, "", [](TestOpts& o) { o.list = true; }},
    {{"prog", "--list=x"}, {}, "Option 'list' does not take an argument"},
    {{"prog", "--frobnicate"}, {}, "Unrecognized option: 'frobnicate'"},
    {{"prog", "-5"}, {}, "Unrecognized option: '5'"},
    // Threads.
    {{"prog", "--test-threads", "0"},
     {},
     "argument for --test-threads must not be 0"},
    {{"prog", "--test-threads=+0"},
     {},
     "argument for --test-threads must not be 0"},
    {{"prog", "--test-threads="},
     {},
     "argument for --test-threads must be a number > 0 (error: cannot parse "
     "integer from empty string)"},
    {{"prog", "--test-threads", "x"},
     {},
     "argument for --test-threads must be a number > 0 (error: invalid digit "
     "found in string)"},
    {{"prog", "--test-threads", "-1"},
     {},
     "argument for --test-threads must be a number > 0 (error: invalid digit "
     "found in string)"},
    {{"prog", "--test-threads", "18446744073709551616"},
     {},
     "argument for --test-threads must be a number > 0 (error: number too "
     "large to fit in target type)"},
    {{"prog", "--test-threads", "+4"},
     {},
     "",
     [](TestOpts& o) { o.test_threads = 4; }},
    {{"prog", "--test-threads"},
     {},
     "Argument to option 'test-threads' missing"},
    // Shuffle seed.
    {{"prog", "--shuffle-seed", "18446744073709551616", "-Z",
      "unstable-options"},
     NIGHTLY,
     "argument for --shuffle-seed must be a number (error: number too large "
     "to fit in target type)"},
    {{"prog", "--shuffle-seed", "18446744073709551615", "-Z",
      "unstable-options"},
     NIGHTLY,
     "",
     [](TestOpts& o) { o.shuffle_seed = UINT64_MAX; }},
    {{"prog", "--shuffle-seed", "x", "-Z", "unstable-options"},
     NIGHTLY,
     "argument for --shuffle-seed must be a number (error: invalid digit "
     "found in string)"},
    {{"prog", "--shuffle-seed", "5"},
     {},
     "The \"shuffle-seed\" option is only accepted on the nightly compiler "
     "with -Z unstable-options"},
    // A given seed wins and the variable is not read.
    {{"prog", "-Zunstable-options", "--shuffle-seed=7"},
     nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "x"}}),
     "",
     [](TestOpts& o) { o.shuffle_seed = 7; }},
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "42"}}),
     "",
     [](TestOpts& o) { o.shuffle_seed = 42; }},
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "+42"}}),
     "",
     [](TestOpts& o) { o.shuffle_seed = 42; }},
    {{"prog"}, {{"ZOLT_TEST_SHUFFLE_SEED", "42"}}, "", nullptr},
    {{"prog"}, {{"ZOLT_TEST_SHUFFLE_SEED", "x"}}, "", nullptr},
    // Shuffle.
    {{"prog", "--shuffle"}, {}, "The \"shuffle" + GATED_FLAG_END},
    {{"prog", "--shuffle", "-Z", "unstable-options"},
     NIGHTLY,
     "",
     [](TestOpts& o) { o.shuffle = true; }},
    {{"prog"}, {{"ZOLT_TEST_SHUFFLE", "1"}}, "", nullptr},
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_SHUFFLE", "1"}}),
     "",
     [](TestOpts& o) { o.shuffle = true; }},
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_SHUFFLE", ""}}),
     "",
     [](TestOpts& o) { o.shuffle = true; }},
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_SHUFFLE", "0"}}),
     "",
     nullptr},
    // The unstable gate.
    {{"prog", "-Z", "unstable-options", "--color=bad"},
     {},
     "the option `Z` is only accepted on the nightly compiler"},
    {{"prog", "-Z", "other"},
     {{"ZOLTC_BOOTSTRAP", ""}},
     "Unrecognized option to `Z`"},
    {{"prog", "-Z", "other"},
     {},
     "the option `Z` is only accepted on the nightly compiler"},
    {{"prog", "-Z"}, NIGHTLY, "Argument to option 'Z' missing"},
    {{"prog", "-Z", "unstable-options"},
     {{"ZOLTC_BOOTSTRAP", ""}},
     "",
     nullptr},
    {{"prog", "--Z=unstable-options"}, NIGHTLY, "", nullptr},
    {{"prog", "--force-run-in-process"},
     {},
     "The \"force-run-in-process" + GATED_FLAG_END},
    {{"prog", "--exclude-should-panic"},
     {},
     "The \"exclude-should-panic" + GATED_FLAG_END},
    {{"prog", "--fail-fast"}, {}, "The \"fail-fast" + GATED_FLAG_END},
    {{"prog", "--report-time"}, {}, "The \"report-time" + GATED_FLAG_END},
    {{"prog", "--ensure-time"}, {}, "The \"ensure-time" + GATED_FLAG_END},
    {{"prog", "-Zunstable-options", "--force-run-in-process",
      "--exclude-should-panic", "--fail-fast"},
     NIGHTLY,
     "",
     [](TestOpts& o) {
       // The rows above show each of these flags refused when -Z is not given. Here one -Z unlocks
       // all three, in its joined spelling without a space.
       o.force_run_in_process = true;
       o.exclude_should_panic = true;
       o.fail_fast = true;
     }},
    // Time options.
    {{"prog", "-Zunstable-options", "--report-time"},
     NIGHTLY,
     "",
     [](TestOpts& o) { o.time_options = TestTimeOptions{}; }},
    {{"prog", "-Zunstable-options", "--ensure-time"},
     NIGHTLY,
     "",
     [](TestOpts& o) {
       // --ensure-time alone switches time measurement on, with the same default thresholds as
       // --report-time; it differs only in treating an exceeded limit as an error.
       o.time_options = TestTimeOptions{};
       o.time_options->error_on_excess = true;
     }},
    {{"prog", "-Zunstable-options", "--report-time"},
     nightly_with({{"ZOLT_TEST_TIME_UNIT", "500,2000"},
                   {"ZOLT_TEST_TIME_DOCTEST", "+5,+6"}}),
     "",
     [](TestOpts& o) {
       // Each variable holds the warning and the critical limit in milliseconds, so 500,2000 means
       // half a second and two seconds. A leading plus is accepted in both numbers. No variable is
       // given for integration tests, so that threshold keeps its default.
       o.time_options = TestTimeOptions{};
       o.time_options->unit_threshold = {Duration::from_millis(500),
                                         Duration::from_secs(2)};
       o.time_options->doctest_threshold = {Duration::from_millis(5),
                                            Duration::from_millis(6)};
     }},
    // Without a time flag the threshold variables are never read.
    {{"prog", "-Zunstable-options"},
     nightly_with({{"ZOLT_TEST_TIME_UNIT", "bad"}}),
     "",
     nullptr},
    {{"prog", "--report-time"},
     {{"ZOLT_TEST_TIME_UNIT", "bad"}},
     "The \"report-time" + GATED_FLAG_END},
    // Ignored tests.
    {{"prog", "--ignored", "--include-ignored"},
     {},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {{"prog", "--ignored"},
     {},
     "",
     [](TestOpts& o) { o.run_ignored = RunIgnored::Only; }},
    {{"prog", "--include-ignored"},
     {},
     "",
     [](TestOpts& o) { o.run_ignored = RunIgnored::Yes; }},
    // Tests and benchmarks.
    {{"prog", "--bench"},
     {},
     "",
     [](TestOpts& o) {
       // --bench by itself turns the tests off. The two rows that follow complete the picture:
       // adding --test brings them back beside the benchmarks, and --test alone equals the
       // defaults.
       o.run_benchmarks = true;
       o.run_tests = false;
     }},
    {{"prog", "--bench", "--test"},
     {},
     "",
     [](TestOpts& o) { o.run_benchmarks = true; }},
    {{"prog", "--test"}, {}, "", nullptr},
    // Output capture.
    {{"prog"}, {{"ZOLT_TEST_NOCAPTURE", "0"}}, "", nullptr},
    {{"prog"},
     {{"ZOLT_TEST_NOCAPTURE", ""}},
     "",
     [](TestOpts& o) { o.nocapture = true; }},
    {{"prog"},
     {{"ZOLT_TEST_NOCAPTURE", "false"}},
     "",
     [](TestOpts& o) { o.nocapture = true; }},
    {{"prog", "--nocapture", "--no-capture"},
     {},
     "",
     [](TestOpts& o) { o.nocapture = true; }},
    {{"prog", "--nocapture"},
     {{"ZOLT_TEST_NOCAPTURE", "0"}},
     "",
     [](TestOpts& o) { o.nocapture = true; }},
    {{"prog", "--no-capture"}, {}, "", [](TestOpts& o) { o.nocapture = true; }},
    {{"prog", "--nocapture", "--nocapture"},
     {},
     "Option 'nocapture' given more than once"},
    // Colour, log file, shown output.
    {{"prog", "--color", "always"},
     {},
     "",
     [](TestOpts& o) { o.color = ColorConfig::Always; }},
    {{"prog", "--color=never"},
     {},
     "",
     [](TestOpts& o) { o.color = ColorConfig::Never; }},
    {{"prog", "--color=auto"}, {}, "", nullptr},
    {{"prog", "--color", "Always"},
     {},
     "argument for --color must be auto, always, or never (was Always)"},
    {{"prog", "--logfile", "out.txt"},
     {},
     "",
     [](TestOpts& o) { o.logfile = "out.txt"; }},
    {{"prog", "--logfile="}, {}, "", [](TestOpts& o) { o.logfile = ""; }},
    {{"prog", "--show-output"},
     {},
     "",
     [](TestOpts& o) { o.options.display_output = true; }},
    // When several problems exist, the earliest step decides.
    {{"prog", "--fail-fast", "--force-run-in-process"},
     {},
     "The \"force-run-in-process" + GATED_FLAG_END},
    {{"prog", "--shuffle", "--fail-fast"},
     {},
     "The \"fail-fast" + GATED_FLAG_END},
    {{"prog", "--ensure-time", "--report-time"},
     {},
     "The \"report-time" + GATED_FLAG_END},
    {{"prog", "--shuffle-seed", "5", "--shuffle"},
     {},
     "The \"shuffle" + GATED_FLAG_END},
    {{"prog", "--color=bad", "--ignored", "--include-ignored"},
     {},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {{"prog", "--color=bad", "--test-threads", "0"},
     {},
     "argument for --test-threads must not be 0"},
    {{"prog", "--format=bad", "--color=bad"},
     {},
     "argument for --color must be auto, always, or never (was bad)"},
    {{"prog", "--format", "json", "--color", "bad"},
     {},
     "argument for --color must be auto, always, or never (was bad)"},
    {{"prog", "--list", "--list", "--frobnicate"},
     {},
     "Unrecognized option: 'frobnicate'"},
};

}  // namespace

// The last rows of the table fix the order of the parser's checks, since only the first problem is
// reported. Unrecognised options come before repeated ones. Among the gated flags
// force-run-in-process precedes fail-fast, fail-fast precedes shuffle, and shuffle precedes
// shuffle-seed. Clashing ignore flags and a bad thread count are reported before a bad colour, and
// a bad colour before a bad format. Moving a check in the parser changes which message wins here.
ZOLT_TEST(interprets_the_command_line_and_environment) {
  for (const Case& c : CASES) {
    const std::string label = label_of(c.args, c.env);
    const ParsedOpts r = parse(c.args, c.env);
    if (!c.error.empty()) {
      ZOLT_ASSERT_EQ(describe(r), "error: " + c.error, label);
      continue;
    }
    // Starts from fresh defaults for every row, so the edits of one row cannot leak into the next.
    TestOpts expected;
    if (c.expect != nullptr) c.expect(expected);
    // The text comparison comes first because its failure shows which field differs. The expected
    // text starts with list=, which neither a help nor an error result does, so once it matches,
    // the std::get in the next check cannot throw.
    ZOLT_ASSERT_EQ(describe(r), describe(expected), label);
    ZOLT_ASSERT(std::get<TestOpts>(r) == expected, label);
  }
}

// No option: run the tests (not the benchmarks), captured, in the pretty
// format with colour on a terminal, unfiltered and unshuffled.
ZOLT_TEST(without_options_tests_run_captured_in_the_pretty_format) {
  // The table compares against a default TestOpts, so a changed default would alter both sides and
  // go unnoticed there. This test names the values themselves.
  const ParsedOpts r = parse({"prog"}, {});
  // Must come before the std::get below, which throws if the variant holds an error or a help
  // result.
  ZOLT_ASSERT(std::holds_alternative<TestOpts>(r));
  const TestOpts& o = std::get<TestOpts>(r);
  ZOLT_ASSERT(!o.list && o.filters.empty() && !o.filter_exact);
  ZOLT_ASSERT(!o.force_run_in_process && !o.exclude_should_panic);
  ZOLT_ASSERT_EQ(o.run_ignored, RunIgnored::No);
  ZOLT_ASSERT(o.run_tests && !o.run_benchmarks);
  ZOLT_ASSERT(!o.logfile && !o.nocapture);
  ZOLT_ASSERT_EQ(o.color, ColorConfig::Auto);
  ZOLT_ASSERT_EQ(o.format, OutputFormat::Pretty);
  // The seed and the thread count must be unset, not zero: `!` on an optional asks whether it
  // holds a value.
  ZOLT_ASSERT(!o.shuffle && !o.shuffle_seed && !o.test_threads);
  ZOLT_ASSERT(o.skip.empty() && !o.time_options && !o.fail_fast);
  ZOLT_ASSERT(!o.options.display_output && !o.options.panic_abort);
}

ZOLT_TEST(logfile_warning_follows_only_an_accepted_command_line) {
  struct WarnCase {
    std::vector<std::string> args;
    std::string err;
  };
  // The warning has to be the last step. The second and third rows are valid up to the colour or
  // the format, which are checked late, and still expect no warning; a warning written as soon as
  // --logfile is seen would break them.
  const WarnCase cases[] = {
      {{"prog", "--logfile", "out.txt"}, "warning: `--logfile` is deprecated"},
      {{"prog", "--logfile=out.txt", "--color=bad"}, ""},
      {{"prog", "--logfile", "out.txt", "--format", "json"}, ""},
      {{"prog", "--logfile"}, ""},
      {{"prog", "--list"}, ""},
  };
  for (const WarnCase& c : cases) {
    // New writers for each row, so a warning from one row is not counted in the next.
    StringWriter out;
    StringWriter err;
    static_cast<void>(parse_opts_with_env(c.args, lookup({}), out, err));
    // Compares the whole text, so the warning must be written once and without a line break at its
    // end.
    ZOLT_ASSERT_EQ(err.text, c.err, label_of(c.args, {}));
    // Nothing may reach the normal output, even for rejected command lines: their message travels
    // in the returned OptError and is not printed by the parser.
    ZOLT_ASSERT_EQ(out.text, std::string(), label_of(c.args, {}));
  }
}

ZOLT_TEST(a_failed_warning_write_is_ignored) {
  StringWriter out;
  FailingWriter err;
  const ParsedOpts r =
      parse_opts_with_env({"prog", "--logfile", "x"}, lookup({}), out, err);
  ZOLT_ASSERT(std::holds_alternative<TestOpts>(r));
  // The option keeps its effect although the warning could not be delivered.
  ZOLT_ASSERT_EQ(std::get<TestOpts>(r).logfile,
                 std::optional<std::string>("x"));
  // Exactly one attempt shows that the warning was tried and that a failed write is not repeated.
  ZOLT_ASSERT_EQ(err.writes, 1);
}

// A bad argument comes back as an OptError, but a bad variable panics, so these cases cannot be
// rows of CASES. The opposite side is covered there: the same kind of bad seed does no harm
// without -Z or next to an explicit --shuffle-seed, and a bad threshold does none without a time
// flag.
ZOLT_TEST(bad_environment_values_panic_only_where_they_are_read) {
  struct PanicCase {
    std::vector<std::string> args;
    Env env;
    std::string message;
  };
  // The seed 18446744073709551616 is 2^64, one more than 64 bits can hold. In 200,100 the warning
  // limit lies above the critical one, and a lone 5 lacks the second number. The rows with two
  // problems fix the order: thresholds, then the seed, then the colour.
  const PanicCase cases[] = {
      {{"prog", "-Z", "unstable-options"},
       nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "x"}}),
       "ZOLT_TEST_SHUFFLE_SEED is `x`, should be a number."},
      {{"prog", "-Z", "unstable-options"},
       nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", ""}}),
       "ZOLT_TEST_SHUFFLE_SEED is ``, should be a number."},
      {{"prog", "-Z", "unstable-options"},
       nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "18446744073709551616"}}),
       "ZOLT_TEST_SHUFFLE_SEED is `18446744073709551616`, should be a "
       "number."},
      {{"prog", "-Z", "unstable-options", "--report-time"},
       nightly_with({{"ZOLT_TEST_TIME_INTEGRATION", "200,100"}}),
       "Test execution warn time should be less or equal to the critical "
       "time"},
      // A bad threshold is met before a bad seed, which is read later.
      {{"prog", "-Z", "unstable-options", "--ensure-time"},
       nightly_with(
           {{"ZOLT_TEST_TIME_DOCTEST", "5"}, {"ZOLT_TEST_SHUFFLE_SEED", "x"}}),
       "Duration variable ZOLT_TEST_TIME_DOCTEST expected to have 2 numbers "
       "separated by comma, but got 5"},
      // Panics come before later steps' messages.
      {{"prog", "-Z", "unstable-options", "--color=bad"},
       nightly_with({{"ZOLT_TEST_SHUFFLE_SEED", "x"}}),
       "ZOLT_TEST_SHUFFLE_SEED is `x`, should be a number."},
  };
  for (const PanicCase& c : cases) {
    const auto message = panic_message_of([&] { parse(c.args, c.env); });
    // Checked first because dereferencing an empty optional below would be undefined behaviour
    // when nothing panicked.
    ZOLT_ASSERT(message.has_value(), label_of(c.args, c.env));
    ZOLT_ASSERT_EQ(*message, c.message, label_of(c.args, c.env));
  }
}

// An optional "+", then ASCII decimal digits only (leading zeros allowed),
// with a value that fits in 64 bits.
ZOLT_TEST(parse_u64_takes_an_optional_plus_and_decimal_digits) {
  // A row has either a value or an error; the error text is looked at only when `value` is unset.
  struct U64Case {
    std::string text;
    std::optional<std::uint64_t> value;
    std::string error;
  };
  const std::string empty = "cannot parse integer from empty string";
  const std::string digit = "invalid digit found in string";
  const std::string large = "number too large to fit in target type";
  // The largest value, 2^64 - 1, is accepted and the next one refused. Leading zeros rule out
  // judging overflow by length, as the long row of zeros still fits. A lone sign counts as an
  // invalid digit, not as an empty string. In the mixed rows, twenty nines overflow before the x
  // is reached, while 1844674407370955161 still fits when its x is met.
  const U64Case cases[] = {
      {"0", 0, ""},
      {"42", 42, ""},
      {"+42", 42, ""},
      {"007", 7, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"+18446744073709551615", UINT64_MAX, ""},
      {"000000000000000000000018446744073709551615", UINT64_MAX, ""},
      {"", std::nullopt, empty},
      {"+", std::nullopt, digit},
      {"-", std::nullopt, digit},
      {"-0", std::nullopt, digit},
      {"-5", std::nullopt, digit},
      {"++5", std::nullopt, digit},
      {"+-5", std::nullopt, digit},
      {" 5", std::nullopt, digit},
      {"5 ", std::nullopt, digit},
      {"1_000", std::nullopt, digit},
      {"0x10", std::nullopt, digit},
      {"\xD9\xA3", std::nullopt, digit},  // ARABIC-INDIC DIGIT THREE
      {"18446744073709551616", std::nullopt, large},
      {"99999999999999999999", std::nullopt, large},
      {"184467440737095516150", std::nullopt, large},
      // Whichever problem comes first from the left decides.
      {"99999999999999999999x", std::nullopt, large},
      {"x99999999999999999999", std::nullopt, digit},
      {"1844674407370955161x6", std::nullopt, digit},
  };
  for (const U64Case& c : cases) {
    const auto r = parse_u64(c.text);
    const std::string label = "\"" + c.text + "\"";
    // Asks whether a value is expected, not whether it is non-zero, so the row for \"0\" takes
    // this branch too.
    if (c.value) {
      ZOLT_ASSERT(static_cast<bool>(r), label);
      ZOLT_ASSERT_EQ(r.value(), *c.value, label);
    } else {
      ZOLT_ASSERT(!r, label);
      // Reads the error only after the check above has shown that there is one.
      ZOLT_ASSERT_EQ(r.error(), c.error, label);
    }
  }
}

// One object is changed step by step, so each check depends on the assignments before it. Always
// and Never are tried with nocapture both on and off, to show that it has no influence on them.
ZOLT_TEST(use_color_follows_the_colour_policy) {
  TestOpts o;
  o.color = ColorConfig::Always;
  ZOLT_ASSERT(o.use_color());
  o.nocapture = true;
  ZOLT_ASSERT(o.use_color());
  o.color = ColorConfig::Never;
  ZOLT_ASSERT(!o.use_color());
  o.nocapture = false;
  ZOLT_ASSERT(!o.use_color());
  o.color = ColorConfig::Auto;
  o.nocapture = true;
  // Under Auto, uncaptured output alone is enough to turn colour off, whether or not the output is
  // a terminal.
  ZOLT_ASSERT(!o.use_color());
  o.nocapture = false;
  // With capture on, Auto depends on where the test itself runs, so the expectation is asked for
  // at run time; a fixed true or false would fail either in a terminal or in a pipe.
  ZOLT_ASSERT_EQ(o.use_color(), zolt::test::stdout_is_terminal());
}

}  // namespace config::cli_tests
