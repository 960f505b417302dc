// The console driver: runs or lists tests and reports them through the
// formatter chosen by the options, keeping the run's bookkeeping and the log.
#ifndef ZOLT_CONSOLE_CONSOLE_HPP_
#define ZOLT_CONSOLE_CONSOLE_HPP_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/options.hpp"
#include "console/formatters/output_formatter.hpp"
#include "console/state.hpp"
#include "core/event.hpp"
#include "core/scheduler.hpp"
#include "platform/clock.hpp"
#include "platform/report_file.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// How a run ended, beyond what its results say.
struct RunEnd {
  // Stopped from outside (a signal): not every test was reported.
  bool cut_short = false;
  // Something other than a test failed: the run cannot succeed.
  bool failed = false;
};

// A report written to a file while the console shows the run.
struct FileReport {
  std::unique_ptr<OutputFormatter> formatter;
  ReportFile* file = nullptr;  // the formatter's output
};

// The reports the options ask for in files (ZOLT_TEST_JUNIT_FILE and the
// like), opened before the run starts; an error says which report and path.
Result<std::vector<FileReport>, std::string> open_file_reports(
    const TestOpts& opts);

// The console's side of a run: the formatter, the reports written to
// files, the bookkeeping and the log, fed with the run's events. Events come
// from one thread at a time.
class ConsoleRun final : public EventSink {
 public:
  ConsoleRun(std::unique_ptr<OutputFormatter> out, ConsoleTestState state,
             std::vector<FileReport> reports = {})
      : out_(std::move(out)),
        state_(std::move(state)),
        reports_(std::move(reports)) {}

  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;
  // A run that ends without finish() (an error, an exception) still closes
  // the reports with what they hold, as cut short; a report that cannot be
  // closed is removed with any earlier run's report at its path.
  ~ConsoleRun() override;

  IoResult<> notify(TestEvent event) override;
  // Sets the suite time and writes the end of the run: the verdict (true:
  // it succeeded), or the first output error.
  IoResult<bool> finish(const TestOpts& opts, const RunEnd& end);

  // The last words of a run whose process is about to die, from the dying
  // thread: test `id` failed this `kind` of way with `message` after
  // `output`, then the end of the run. False, with nothing written, when
  // the console stayed busy with an event of another thread.
  bool report_death(TestId id, std::string_view name, FailureKind kind,
                    std::string message, std::vector<unsigned char> output);

  // The last words of a run whose process is about to end, from any thread
  // (a signal handler): the summary and the reports, with what they hold.
  // False, with nothing written, when the console stayed busy with an event
  // of another thread; the reports are then removed, with any earlier
  // run's at their paths.
  bool report_end(const RunEnd& end);

  // For reports that cannot be finished (the last words hang): the
  // temporary files go, with an earlier run's reports at their paths. Safe
  // in a signal handler.
  void discard_reports() noexcept;

  // The end of a run whose console failed: the reports are closed with what
  // they hold, as cut short; the console gets nothing more.
  void finish_reports_only();

  const ConsoleTestState& state() const { return state_; }

 private:
  // The end of the run in the reports written to files.
  IoResult<> finish_reports();

  std::unique_ptr<OutputFormatter> out_;
  ConsoleTestState state_;
  std::vector<FileReport> reports_;
  Instant start_ = Instant::now();
  // Held while an event is applied.
  std::atomic_flag busy_{};
  bool reports_finished_ = false;
};

// Runs the tests, reporting every event to the console; returns how the run
// ended or the first error the console returned.
using TestRunner =
    std::function<IoResult<RunEnd>(const TestOpts&, TestList, ConsoleRun&)>;

// Runs the tests with `runner`, reporting them on the console and in
// `reports`; the run's verdict as the process's exit status (0 when the run
// succeeded, 101 when it did not; opts.skip_status instead of 0 when every
// test reported skipped itself or was ignored), or the first output error.
IoResult<int> run_tests_console(const TestOpts& opts, TestList tests,
                                const TestRunner& runner,
                                std::vector<FileReport> reports = {});
IoResult<> list_tests_console(const TestOpts& opts, TestList tests);

// The formatter named by opts.format, writing to a colour terminal when the
// environment describes one, else to plain standard output.
std::unique_ptr<OutputFormatter> get_formatter(const TestOpts& opts,
                                               std::size_t max_name_len);
// Applies one scheduler event: the log line, the formatter calls (the
// console's, then each report's), then the bookkeeping, stopping at the
// first error.
IoResult<> on_test_event(TestEvent&& event, ConsoleTestState& st,
                         OutputFormatter& out,
                         std::span<FileReport> reports = {});
// Counts the result and keeps the test's output (moved out of it) in the
// list of its kind.
void handle_test_result(ConsoleTestState& st, CompletedTest&& completed);
// The name's byte length when the function pads its name, else 0.
std::size_t len_if_padded(const TestDescAndFn& t);
// The column width of padded names: with benchmark functions in the list,
// the length of the longest benchmark name.
std::size_t name_width(const TestList& tests);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_CONSOLE_HPP_
