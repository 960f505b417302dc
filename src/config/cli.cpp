/*
 * Turns an argument list into one of three outcomes: help was printed, a one-line error, or a
 * filled TestOpts. parse_opts_with_env builds the option table, has getopts match the arguments
 * after the program name, answers -h, then hands the matches to parse_opts_impl and lets
 * apply_environment adjust the result. The interpretation is a chain of small steps that return a
 * value or a message, and the first message ends the parse. Variables and output streams come in
 * as parameters; only the two short wrappers at the end bind them to the real process.
 */
#include "config/cli.hpp"

#include <limits>
#include <utility>

#include "config/environment.hpp"
#include "config/formats.hpp"
#include "platform/env.hpp"
#include "platform/panic.hpp"

namespace zolt::test {

namespace {

OptGroup flag(std::string short_name, std::string long_name, std::string desc) {
  return {std::move(short_name), std::move(long_name), "", std::move(desc),
          OptKind::Flag};
}

OptGroup option(std::string short_name, std::string long_name, std::string desc,
                std::string hint) {
  // The hint goes before the description in OptGroup but after it in this parameter list. All four
  // are strings, so a swap would compile and only show up in the help text.
  return {std::move(short_name), std::move(long_name), std::move(hint),
          std::move(desc), OptKind::Option};
}

OptGroup multi(std::string short_name, std::string long_name, std::string desc,
               std::string hint) {
  return {std::move(short_name), std::move(long_name), std::move(hint),
          std::move(desc), OptKind::Multi};
}

// A step of the interpretation: a value, or the one message that ends it.
template <class T>
using Step = Result<T, std::string>;

// The three gated_ messages differ in a single word (flag, option, format), matching the kind of
// argument that was refused.
std::string gated_flag(std::string_view name) {
  return "The \"" + std::string(name) +
         "\" flag is only accepted on the nightly compiler with -Z "
         "unstable-options";
}

std::string gated_option(std::string_view name) {
  return "The \"" + std::string(name) +
         "\" option is only accepted on the nightly compiler with -Z "
         "unstable-options";
}

std::string gated_format(std::string_view name) {
  return "The \"" + std::string(name) +
         "\" format is only accepted on the nightly compiler with -Z "
         "unstable-options";
}

// Any value of the variable, even an empty one, means nightly mode.
bool is_nightly(const EnvLookup& env) {
  return env("ZOLTC_BOOTSTRAP").has_value();
}

// An unset variable is off; a set one is on unless it is exactly "0".
bool env_flag(const EnvLookup& env, const char* name) {
  const std::optional<std::string> value = env(name);
  return value.has_value() && *value != "0";
}

// Without -Z the nightly check is never made, so a stable build never looks
// at ZOLTC_BOOTSTRAP.
Step<bool> get_allow_unstable(const Matches& m, const EnvLookup& env) {
  const std::optional<std::string> z = m.opt_str("Z");
  if (!z) return false;
  // The nightly check comes before the value check, so `-Z foo` on a stable build is told that Z
  // is nightly-only, not that foo is unrecognized.
  if (!is_nightly(env)) {
    return Err{
        std::string("the option `Z` is only accepted on the nightly compiler")};
  }
  if (*z != "unstable-options") {
    return Err{std::string("Unrecognized option to `Z`")};
  }
  return true;
}

// Reads a flag that needs -Z unstable-options. An absent flag is plain false with or without -Z;
// only a present flag without it is an error. `--shuffle` alone therefore fails, while `-Z
// unstable-options --shuffle` gives true.
Step<bool> get_unstable_flag(const Matches& m, bool allow_unstable,
                             std::string_view name) {
  const bool present = m.opt_present(name);
  if (present && !allow_unstable) return Err{gated_flag(name)};
  return present;
}

// Either flag alone yields time options, so --ensure-time needs no --report-time beside it. Both
// flags pass the gate before either value is used, and --report-time is checked first, so it is
// the one named when both are refused.
Step<std::optional<TestTimeOptions>> get_time_options(const Matches& m,
                                                      bool allow_unstable,
                                                      const EnvLookup& env) {
  auto report_time = get_unstable_flag(m, allow_unstable, "report-time");
  if (!report_time) return Err{std::move(report_time).error()};
  auto ensure_time = get_unstable_flag(m, allow_unstable, "ensure-time");
  if (!ensure_time) return Err{std::move(ensure_time).error()};
  // With neither flag present new_from_env isn't called, so this step looks up no threshold
  // variables for a run that didn't ask for times.
  if (!report_time.value() && !ensure_time.value()) {
    return std::optional<TestTimeOptions>();
  }
  return std::optional<TestTimeOptions>(
      TestTimeOptions::new_from_env(ensure_time.value(), env));
}

// The flag wins over the variable: ZOLT_TEST_SHUFFLE=0 can't undo --shuffle. Without -Z the flag
// is an error, but the variable is silently ignored, so a setting left in the environment doesn't
// break a stable run.
Step<bool> get_shuffle(const Matches& m, bool allow_unstable,
                       const EnvLookup& env) {
  auto shuffle = get_unstable_flag(m, allow_unstable, "shuffle");
  if (!shuffle) return shuffle;
  if (shuffle.value()) return true;
  return allow_unstable && env_flag(env, "ZOLT_TEST_SHUFFLE");
}

// A seed on the command line hides ZOLT_TEST_SHUFFLE_SEED, which is then not even looked up. The
// seed is stored apart from the shuffle switch: giving one leaves opts.shuffle as get_shuffle
// decided it.
Step<std::optional<std::uint64_t>> read_shuffle_seed(const Matches& m,
                                                     bool allow_unstable,
                                                     const EnvLookup& env) {
  if (const auto given = m.opt_str("shuffle-seed")) {
    // The gate precedes the number check, so `--shuffle-seed=x` without -Z reports the missing -Z
    // and says nothing of the bad number.
    if (!allow_unstable) return Err{gated_option("shuffle-seed")};
    auto seed = parse_u64(*given);
    if (!seed) {
      return Err{"argument for --shuffle-seed must be a number (error: " +
                 seed.error() + ")"};
    }
    return std::optional<std::uint64_t>(seed.value());
  }
  // As with ZOLT_TEST_SHUFFLE, the variable counts only under -Z; otherwise even a malformed value
  // passes unnoticed.
  if (!allow_unstable) return std::optional<std::uint64_t>();
  const std::optional<std::string> value = env("ZOLT_TEST_SHUFFLE_SEED");
  if (!value) return std::optional<std::uint64_t>();
  auto seed = parse_u64(*value);
  if (!seed) {
    // A malformed variable panics, whereas the same text given to --shuffle-seed comes back as an
    // ordinary error for the caller to handle.
    panic_here("ZOLT_TEST_SHUFFLE_SEED is `" + *value +
               "`, should be a number.");
  }
  return std::optional<std::uint64_t>(seed.value());
}

Step<RunIgnored> get_run_ignored(const Matches& m) {
  const bool include_ignored = m.opt_present("include-ignored");
  const bool ignored = m.opt_present("ignored");
  // The conflict has to be tested before the single flags; otherwise --include-ignored would win
  // and --ignored would be dropped without a word.
  if (include_ignored && ignored) {
    return Err{
        std::string("the options --include-ignored and --ignored are mutually "
                    "exclusive")};
  }
  if (include_ignored) return RunIgnored::Yes;
  if (ignored) return RunIgnored::Only;
  return RunIgnored::No;
}

// Accepts the listed spelling and the hidden alias alike. The variable is consulted only when both
// are absent, so ZOLT_TEST_NOCAPTURE=0 can't turn capturing back on against the flag.
bool get_nocapture(const Matches& m, const EnvLookup& env) {
  if (m.opt_present("nocapture") || m.opt_present("no-capture")) return true;
  return env_flag(env, "ZOLT_TEST_NOCAPTURE");
}

// An empty result means that no count was given, which is distinct from 0: zero parses as a
// number, so it needs its own refusal after the parse check.
Step<std::optional<std::uint64_t>> get_test_threads(const Matches& m) {
  const std::optional<std::string> given = m.opt_str("test-threads");
  if (!given) return std::optional<std::uint64_t>();
  auto n = parse_u64(*given);
  if (!n) {
    return Err{"argument for --test-threads must be a number > 0 (error: " +
               n.error() + ")"};
  }
  if (n.value() == 0) {
    return Err{std::string("argument for --test-threads must not be 0")};
  }
  return std::optional<std::uint64_t>(n.value());
}

// A missing option and an explicit "auto" give the same result. The comparison is exact, so
// "Always" is rejected and quoted back in the message.
Step<ColorConfig> get_color_config(const Matches& m) {
  const std::optional<std::string> given = m.opt_str("color");
  if (!given || *given == "auto") return ColorConfig::Auto;
  if (*given == "always") return ColorConfig::Always;
  if (*given == "never") return ColorConfig::Never;
  return Err{"argument for --color must be auto, always, or never (was " +
             *given + ")"};
}

// --quiet only picks the default. An explicit --format decides alone, so --quiet together with
// --format doesn't force terse output.
Step<OutputFormat> get_format(const Matches& m, bool quiet,
                              bool allow_unstable) {
  const std::optional<std::string> given = m.opt_str("format");
  if (!given) return quiet ? OutputFormat::Terse : OutputFormat::Pretty;
  if (const std::optional<OutputFormat> format = format_named(*given)) {
    // The gate applies to known names only: an unknown format gets the list of accepted names
    // below, whether or not -Z was given.
    if (traits_of(*format).gated && !allow_unstable) {
      return Err{gated_format(*given)};
    }
    return *format;
  }
  return Err{"argument for --format must be " + format_names_in_words() +
             " (was " + *given + ")"};
}

// The first failing step decides the message, so the order of the steps is
// part of the interface: the unstable gate comes before every value check.
Step<TestOpts> parse_opts_impl(const Matches& m, const EnvLookup& env,
                               Writer& err) {
  TestOpts opts;

  // This must come first, because the gated steps below all take allow_unstable as an argument.
  auto allow = get_allow_unstable(m, env);
  if (!allow) return Err{std::move(allow).error()};
  const bool allow_unstable = allow.value();

  auto force_run_in_process =
      get_unstable_flag(m, allow_unstable, "force-run-in-process");
  // From here on each step follows one pattern: run it, return its message at once on failure,
  // otherwise store the value. A new option belongs where its error should rank among the others.
  if (!force_run_in_process) {
    return Err{std::move(force_run_in_process).error()};
  }
  opts.force_run_in_process = force_run_in_process.value();

  auto exclude_should_panic =
      get_unstable_flag(m, allow_unstable, "exclude-should-panic");
  if (!exclude_should_panic) {
    return Err{std::move(exclude_should_panic).error()};
  }
  opts.exclude_should_panic = exclude_should_panic.value();

  auto fail_fast = get_unstable_flag(m, allow_unstable, "fail-fast");
  if (!fail_fast) return Err{std::move(fail_fast).error()};
  opts.fail_fast = fail_fast.value();

  auto time_options = get_time_options(m, allow_unstable, env);
  if (!time_options) return Err{std::move(time_options).error()};
  opts.time_options = time_options.value();

  auto shuffle = get_shuffle(m, allow_unstable, env);
  if (!shuffle) return Err{std::move(shuffle).error()};
  opts.shuffle = shuffle.value();

  auto shuffle_seed = read_shuffle_seed(m, allow_unstable, env);
  if (!shuffle_seed) return Err{std::move(shuffle_seed).error()};
  opts.shuffle_seed = shuffle_seed.value();

  // Kept in a local rather than in opts, since its one use is as the default for get_format
  // further down.
  const bool quiet = m.opt_present("quiet");
  opts.filter_exact = m.opt_present("exact");
  opts.list = m.opt_present("list");
  opts.skip = m.opt_strs("skip");
  opts.run_benchmarks = m.opt_present("bench");
  // Tests run unless --bench is given without --test. No flag or --test alone means tests only,
  // --bench alone means benchmarks only, and both flags together run both.
  opts.run_tests = !opts.run_benchmarks || m.opt_present("test");

  opts.logfile = m.opt_str("logfile");

  auto run_ignored = get_run_ignored(m);
  if (!run_ignored) return Err{std::move(run_ignored).error()};
  opts.run_ignored = run_ignored.value();

  // The free arguments become the name filters. apply_environment may append one more after this
  // function has returned.
  opts.filters = m.free();
  opts.nocapture = get_nocapture(m, env);

  auto test_threads = get_test_threads(m);
  if (!test_threads) return Err{std::move(test_threads).error()};
  opts.test_threads = test_threads.value();

  auto color = get_color_config(m);
  if (!color) return Err{std::move(color).error()};
  opts.color = color.value();

  auto format = get_format(m, quiet, allow_unstable);
  if (!format) return Err{std::move(format).error()};
  opts.format = format.value();

  opts.options.display_output = m.opt_present("show-output");
  // No command line option sets this field; it is fixed to false here.
  opts.options.panic_abort = false;

  // Only a command line that was accepted as a whole earns the warning; a
  // failed write must not turn an accepted command line into a failure.
  if (opts.logfile) {
    static_cast<void>(write_all(err, "warning: `--logfile` is deprecated"));
  }
  return opts;
}

}  // namespace

// The strings here are the keys that the parsing steps pass to opt_present, opt_str and opt_strs,
// so renaming an option means changing both places. The order of the calls is the order of the
// help. An empty first or second argument means that the option has no short or no long name.
OptionTable optgroups() {
  OptionTable t;
  t.push_back(flag("", "include-ignored", "Run ignored and not ignored tests"));
  t.push_back(flag("", "ignored", "Run only ignored tests"));
  t.push_back(flag("", "force-run-in-process",
                   "Forces tests to run in-process when panic=abort"));
  t.push_back(flag("", "exclude-should-panic",
                   "Excludes tests marked as should_panic"));
  t.push_back(flag("", "test", "Run tests and not benchmarks"));
  t.push_back(flag("", "bench", "Run benchmarks instead of tests"));
  t.push_back(flag("", "list", "List all tests and benchmarks"));
  t.push_back(
      flag("", "fail-fast", "Don't start new tests after the first failure"));
  t.push_back(flag("h", "help", "Display this message"));
  t.push_back(option("", "logfile",
                     "Write logs to the specified file (deprecated)", "PATH"));
  t.push_back(flag(
      "", "no-capture",
      "don't capture stdout/stderr of each task, allow printing directly"));
  t.push_back(option("", "test-threads",
                     "Number of threads used for running tests in parallel",
                     "n_threads"));
  // The one option built with multi: its values are collected with opt_strs, so `--skip a --skip
  // b` yields both.
  t.push_back(multi(
      "", "skip",
      "Skip tests whose names contain FILTER (this flag can be used multiple "
      "times)",
      "FILTER"));
  t.push_back(flag("q", "quiet",
                   "Display one character per test instead of one line. "
                   "Alias to --format=terse"));
  t.push_back(
      flag("", "exact", "Exactly match filters rather than by substring"));
  // The line breaks and leading spaces belong to the text and line up the continuation lines in
  // the help.
  t.push_back(option(
      "", "color",
      "Configure coloring of output:\n"
      "            auto   = colorize if stdout is a tty and tests are run on "
      "serially (default);\n"
      "            always = always colorize output;\n"
      "            never  = never colorize output;",
      "auto|always|never"));
  // The value list and the hint are produced by the format helpers, as is the list in get_format's
  // error message, so the names aren't spelled out here a second time.
  t.push_back(option("", "format",
                     "Configure formatting of output:" + format_help_lines(),
                     format_names_hint()));
  t.push_back(
      flag("", "show-output", "Show captured stdout of successful tests"));
  // Has a short name only, so get_allow_unstable looks it up as "Z".
  t.push_back(option("Z", "",
                     "Enable nightly-only flags:\n"
                     "            unstable-options = Allow use of experimental "
                     "features",
                     "unstable-options"));
  t.push_back(flag(
      "", "report-time",
      "Show execution time of each test.\n"
      "\n"
      "            Threshold values for colorized output can be configured "
      "via\n"
      "            `ZOLT_TEST_TIME_UNIT`, `ZOLT_TEST_TIME_INTEGRATION` and\n"
      "            `ZOLT_TEST_TIME_DOCTEST` environment variables.\n"
      "\n"
      "            Expected format of environment variable is "
      "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
      "            Durations must be specified in milliseconds, e.g. "
      "`500,2000` means that the warn time\n"
      "            is 0.5 seconds, and the critical time is 2 seconds.\n"
      "\n"
      "            Not available for --format=terse"));
  t.push_back(flag(
      "", "ensure-time",
      "Treat excess of the test execution time limit as error.\n"
      "\n"
      "            Threshold values for this option can be configured via\n"
      "            `ZOLT_TEST_TIME_UNIT`, `ZOLT_TEST_TIME_INTEGRATION` and\n"
      "            `ZOLT_TEST_TIME_DOCTEST` environment variables.\n"
      "\n"
      "            Expected format of environment variable is "
      "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
      "\n"
      "            `CRITICAL_TIME` here means the limit that should not be "
      "exceeded by test.\n"
      "            "));
  t.push_back(flag("", "shuffle", "Run tests in random order"));
  t.push_back(option(
      "", "shuffle-seed",
      "Run tests in random order; seed the random number generator with SEED",
      "SEED"));
  return t;
}

ParsedOpts parse_opts_with_env(const std::vector<std::string>& args,
                               const EnvLookup& env, Writer& out, Writer& err) {
  // The hidden alias is accepted but never listed: only this copy has it.
  OptionTable table = optgroups();
  table.push_back(flag("", "nocapture", "Deprecated, use `--no-capture`"));

  const std::string program = args.empty() ? std::string() : args.front();
  // The empty case is split off because begin() + 1 on an empty vector would be undefined
  // behavior. An empty argument list therefore parses like one holding just a program name.
  const std::vector<std::string> rest =
      args.empty() ? std::vector<std::string>()
                   : std::vector<std::string>(args.begin() + 1, args.end());

  auto matches = getopts(table, rest);
  if (!matches) return OptError{std::move(matches).error()};

  // Help is answered before any value is interpreted, so `-h --color=pink` prints the help.
  // Arguments that getopts itself rejects have already returned an error above.
  if (matches.value().opt_present("h")) {
    // Uses a fresh table instead of `table`, which by now contains the hidden alias.
    write_usage(out, program, optgroups());
    return HelpPrinted{};
  }

  auto opts = parse_opts_impl(matches.value(), env, err);
  if (!opts) return OptError{std::move(opts).error()};
  // Changes the options in place and has to follow parse_opts_impl: it adds to the command line's
  // filters and can switch fail_fast on, and parsing afterwards would overwrite both.
  if (auto applied = apply_environment(opts.value(), env); !applied) {
    return OptError{std::move(applied).error()};
  }
  return std::move(opts).value();
}

ParsedOpts parse_opts(const std::vector<std::string>& args) {
  StdWriter out(StdWriter::Stream::Out);
  StdWriter err(StdWriter::Stream::Err);
  return parse_opts_with_env(args, env_var, out, err);
}

ParsedOpts parse_opts_quietly(const std::vector<std::string>& args) {
  class Discard final : public Writer {
   public:
    // Claims that all bytes were written. A smaller count would read as a partial write and invite
    // the caller to send the rest.
    IoResult<std::size_t> write(std::string_view bytes) override {
      return bytes.size();
    }
    IoResult<> flush() override { return {}; }
  };
  StdWriter out(StdWriter::Stream::Out);
  Discard err;
  return parse_opts_with_env(args, env_var, out, err);
}

}  // namespace zolt::test
