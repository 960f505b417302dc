// The run options, parsed once from the command line and the environment
// and read by every later stage.
#ifndef ZOLT_CONFIG_OPTIONS_HPP_
#define ZOLT_CONFIG_OPTIONS_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/formats.hpp"
#include "config/time.hpp"

namespace zolt::test {

enum class RunIgnored { Yes, No, Only };
enum class ColorConfig { Auto, Always, Never };

struct RunOptions {
  bool display_output = false;  // show captured output of passing tests
  // The tests abort the process when they panic: each runs in a child
  // process (main.hpp's Options; the command line never sets it).
  bool panic_abort = false;
  bool operator==(const RunOptions&) const = default;
};

// This process's part of a sharded run.
struct ShardOptions {
  std::uint64_t index = 0;
  std::uint64_t total = 1;
  bool operator==(const ShardOptions&) const = default;
};

// Files a run writes beside its console output.
struct ReportFiles {
  std::optional<std::string> junit_file;  // the JUnit report
  std::optional<std::string> json_file;   // the JSON event stream
  // Touched at start: the run knows about sharding.
  std::optional<std::string> shard_status_file;
  // Exists while the run runs: a run that never ended leaves it behind.
  std::optional<std::string> premature_exit_file;
  bool operator==(const ReportFiles&) const = default;
};

// Running the selection more than once, to find flaky tests and name them:
// rounds of the whole selection (ZOLT_TEST_REPEAT) and further attempts of a
// test that failed (ZOLT_TEST_RETRIES).
struct RepeatOptions {
  // Rounds of the selection; 1 is an ordinary run.
  std::uint32_t rounds = 1;
  // Stop after the first round in which a test failed.
  bool until_fail = false;
  // How many more times a failed test runs; one that then passes is flaky.
  std::uint32_t retries = 0;
  // A flaky test fails the run.
  bool fail_on_flaky = false;

  bool repeats() const { return rounds > 1; }
  // A test may run more than once in a process.
  bool runs_again() const { return rounds > 1 || retries > 0; }
  bool operator==(const RepeatOptions&) const = default;
};

// Running the tests in a worker process, where a test that crashes, exits
// or hangs costs that test alone. Read only when tests run: a listing
// ignores these variables.
struct IsolationOptions {
  // ZOLT_TEST_ISOLATE: "0" runs the tests in this process, anything else in
  // a worker even under a debugger; unset, an attached debugger decides.
  std::optional<bool> isolate;
  // ZOLT_TEST_TIMEOUT: a test running longer fails, and its worker goes.
  std::optional<Duration> timeout;
  // The limit as reports show it ("2.5").
  std::string timeout_text;
  bool operator==(const IsolationOptions&) const = default;
};

struct TestOpts {
  bool list = false;
  std::vector<std::string> filters;
  bool filter_exact = false;
  bool force_run_in_process = false;
  bool exclude_should_panic = false;
  RunIgnored run_ignored = RunIgnored::No;
  bool run_tests = true;
  bool run_benchmarks = false;
  std::optional<std::string> logfile;
  bool nocapture = false;
  ColorConfig color = ColorConfig::Auto;
  OutputFormat format = OutputFormat::Pretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::uint64_t> test_threads;
  std::vector<std::string> skip;
  std::optional<TestTimeOptions> time_options;
  bool fail_fast = false;
  RunOptions options;
  // From the environment only (schedulers such as Bazel and CTest).
  std::optional<ShardOptions> shard;
  ReportFiles reports;
  // A run whose filters select no test is an error, not an empty success
  // (a test runner that asked for one test by name must not see a pass).
  bool require_match = false;
  // The JSON listing adds each item's test type ("unit", "integration"...).
  bool list_test_types = false;
  RepeatOptions repeat;
  // The exit status of a run whose every test skipped itself or was ignored
  // (for CTest's SKIP_RETURN_CODE); none: such a run passes with 0.
  std::optional<int> skip_status;
  // Every test gets a new thread (ZOLT_TEST_FRESH_THREADS=1) instead of one
  // of the threads that run the tests one after another.
  bool fresh_threads = false;
  // Another process times each test from the moment it is reported started
  // (the supervisor's ZOLT_TEST_TIMEOUT): a test is started only when a
  // thread is free to run it, never queued behind tests that run.
  bool starts_timed = false;

  // Always: true; Never: false; Auto: output is not left uncaptured and
  // standard output is a terminal.
  bool use_color() const;
  bool operator==(const TestOpts&) const = default;
};

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_OPTIONS_HPP_
