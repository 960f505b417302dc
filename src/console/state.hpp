// The bookkeeping of a run and of a listing.
#ifndef ZOLT_CONSOLE_STATE_HPP_
#define ZOLT_CONSOLE_STATE_HPP_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/metrics.hpp"
#include "config/options.hpp"
#include "core/test_result.hpp"
#include "platform/io.hpp"

namespace zolt::test {

using TestOutputList =
    std::vector<std::pair<TestDesc, std::vector<unsigned char>>>;

// Lists keep the order in which results arrived. The formatters only read
// the record; on_test_event is the one place that changes it.
struct ConsoleTestState {
  // The file named by --logfile; any Writer, so that tests can read it back.
  std::unique_ptr<Writer> log_file;
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t filtered_out = 0;
  std::uint64_t measured = 0;
  // Failures of the run outside its tests, such as a test worker that died
  // for no test: the run fails, whatever its tests did.
  std::uint64_t errors = 0;
  // Tests that passed after failing (ZOLT_TEST_RETRIES), counted in passed.
  std::uint64_t flaky = 0;
  // The tests of one round (ZOLT_TEST_REPEAT), and the round under way:
  // `total` counts the tests of every round started.
  std::uint64_t per_round = 0;
  std::uint32_t round = 1;
  // Times are asked for (--report-time, --ensure-time): the console and
  // the log show them. Reports written to files always do.
  bool show_times = false;
  RepeatOptions repeat;
  std::optional<TestSuiteExecTime> exec_time;
  MetricMap metrics;
  TestOutputList failures;
  TestOutputList successes;
  TestOutputList ignored_tests;
  TestOutputList time_limit_failures;
  RunOptions run_options;

  // Creates (or truncates) the log file when the options name one.
  static IoResult<ConsoleTestState> create(const TestOpts& opts);
  // Writes all of `text` to the log file; nothing without one.
  IoResult<> write_log(std::string_view text);
  // "{word} {name}", " <{time}>" when the time is known, "\n".
  IoResult<> write_log_result(const TestDesc& test, const TestResult& result,
                              const std::optional<TestExecTime>& test_time);
  std::uint64_t current_test_count() const {
    return passed + failed + ignored + measured;
  }
  bool success() const {
    return failed == 0 && errors == 0 && !(repeat.fail_on_flaky && flaky > 0);
  }
  // Every test that was reported skipped itself or was ignored.
  bool all_skipped() const {
    return ignored > 0 && ignored == current_test_count() && success();
  }
};

struct ConsoleTestDiscoveryState {
  std::unique_ptr<Writer> log_file;
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;

  static IoResult<ConsoleTestDiscoveryState> create(const TestOpts& opts);
  IoResult<> write_log(std::string_view text);
};

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_STATE_HPP_
