/*
 * Opens the optional log and mirrors results into it, for runs and for listings alike. Each create
 * opens the log first and returns the error in place of a state if that fails; on success the
 * state owns the writer. Log text goes through write_log, which succeeds without doing anything
 * when there is no log, so callers need not ask first.
 */
#include "console/state.hpp"

#include <string>

#include "bench/bench.hpp"
#include "config/time.hpp"

namespace zolt::test {

namespace {

// Both entries open the log before anything reaches standard output, so a
// bad --logfile path fails the run with a clean screen.
IoResult<std::unique_ptr<Writer>> open_log(const TestOpts& opts) {
  // A null writer inside a successful result means that no log was asked for; a file that cannot
  // be created is an error instead.
  if (!opts.logfile) return std::unique_ptr<Writer>();
  auto file = File::create(*opts.logfile);
  if (!file) return Err{std::move(file).error()};
  return std::unique_ptr<Writer>(std::move(file).value());
}

// Gives the log's wording for a result: a test ignored with the message "slow" becomes "ignored:
// slow", and one without a message just "ignored".
std::string result_word(const TestDesc& test, const TestResult& result) {
  return std::visit(
      Overloaded{
          [](const TestResult::Passed&) -> std::string { return "ok"; },
          [](const TestResult::Failed&) -> std::string { return "failed"; },
          [](const TestResult::FailedWithMessage& r) {
            return "failed: " + r.message;
          },
          [&](const TestResult::Ignored&) {
            std::string word = "ignored";
            if (test.ignore_message) {
              word += ": ";
              word += *test.ignore_message;
            }
            return word;
          },
          [](const TestResult::Bench& r) {
            return fmt_bench_samples(r.samples);
          },
          [](const TestResult::FailedTimeLimit&) -> std::string {
            return "failed (time limit exceeded)";
          },
      },
      result.value);
}

}  // namespace

IoResult<ConsoleTestState> ConsoleTestState::create(const TestOpts& opts) {
  auto log = open_log(opts);
  if (!log) return Err{std::move(log).error()};
  ConsoleTestState st;
  st.log_file = std::move(log).value();
  st.run_options = opts.options;
  // Only the presence of time options counts here, not what they contain.
  st.show_times = opts.time_options.has_value();
  st.repeat = opts.repeat;
  return st;
}

IoResult<> ConsoleTestState::write_log(std::string_view text) {
  if (!log_file) return {};
  return write_all(*log_file, text);
}

IoResult<> ConsoleTestState::write_log_result(
    const TestDesc& test, const TestResult& result,
    const std::optional<TestExecTime>& test_time) {
  // write_log checks this too; leaving early spares building a line that would go nowhere.
  if (!log_file) return {};
  std::string line = result_word(test, result);
  line += ' ';
  line += test.name.as_slice();
  // The line goes out in two or three writes, and the first error ends it, so a failed log may
  // stop in the middle of a line.
  ZOLT_TRY(write_log(line));
  if (test_time) {
    ZOLT_TRY(write_log(" <" + format_exec_time(*test_time) + ">"));
  }
  return write_log("\n");
}

IoResult<ConsoleTestDiscoveryState> ConsoleTestDiscoveryState::create(
    const TestOpts& opts) {
  auto log = open_log(opts);
  if (!log) return Err{std::move(log).error()};
  ConsoleTestDiscoveryState st;
  st.log_file = std::move(log).value();
  return st;
}

IoResult<> ConsoleTestDiscoveryState::write_log(std::string_view text) {
  if (!log_file) return {};
  return write_all(*log_file, text);
}

}  // namespace zolt::test
