#include "console/console.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/formats.hpp"
#include "console/output_location.hpp"
#include "core/concurrency.hpp"
#include "core/filter.hpp"
#include "platform/clock.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "term/terminal.hpp"

namespace zolt::test {

namespace {

// During a run each line is collected and written at once, and the
// standard-output lock is taken for that write alone, so tests running with
// --no-capture can still print between our lines. The terminal description
// is only looked up when colour is on: without colour a terminal writes the
// same bytes as plain output.
OutputLocation run_output(bool use_color) {
  if (use_color) {
    if (auto term = stdout_terminal(std::make_unique<BufferedStdout>())) {
      return OutputLocation(OutputLocation::TerminalOutput{std::move(term)});
    }
  }
  return OutputLocation(
      OutputLocation::PlainOutput{std::make_unique<BufferedStdout>()});
}

// A listing holds the lock throughout, so nothing the process prints
// elsewhere can split it. Line by line to a terminal, where a reader watches
// it arrive; otherwise in large blocks, sent at the end by the caller.
std::unique_ptr<LockedStdout> listing_stdout() {
  return std::make_unique<LockedStdout>(stdout_is_terminal()
                                            ? LockedStdout::Mode::Lines
                                            : LockedStdout::Mode::Blocks);
}

// The outputs of a run: the console's formatter, then each report file's.
// Every event goes to each of them, in that order, with the audience it is
// for; the first error stops it.
template <class F>
IoResult<> each_output(OutputFormatter& console, std::span<FileReport> reports,
                       F write) {
  ZOLT_TRY(write(console, Audience::Console));
  for (FileReport& r : reports) ZOLT_TRY(write(*r.formatter, Audience::File));
  return {};
}

}  // namespace

std::size_t len_if_padded(const TestDescAndFn& t) {
  if (t.function.padding() != NamePadding::PadRight) return 0;
  return t.desc.name.as_slice().size();
}

std::size_t name_width(const TestList& tests) {
  // Ties go to the last test. Without benchmark functions that is the last
  // test of the list, whose length then pads nothing.
  const TestDescAndFn* widest = nullptr;
  std::size_t widest_len = 0;
  for (const TestDescAndFn& t : tests.tests) {
    const std::size_t len = len_if_padded(t);
    if (widest == nullptr || len >= widest_len) {
      widest = &t;
      widest_len = len;
    }
  }
  return widest == nullptr ? 0 : widest->desc.name.as_slice().size();
}

std::unique_ptr<OutputFormatter> get_formatter(const TestOpts& opts,
                                               std::size_t max_name_len) {
  OutputLocation output = run_output(opts.use_color());
  // get_concurrency may panic on a bad ZOLT_TEST_THREADS: only ask it when
  // the command line left the count open.
  const std::uint64_t threads =
      opts.test_threads ? *opts.test_threads : get_concurrency();

  return makers_of(opts.format)
      .run(std::move(output), RunSetup{opts, opts.use_color(), max_name_len,
                                       threads >= 2});
}

void handle_test_result(ConsoleTestState& st, CompletedTest&& completed) {
  auto keep = [&](TestOutputList& list) {
    // Kept past the event, which the name's text may not outlive.
    own_name_text(completed.desc.name);
    list.emplace_back(std::move(completed.desc), std::move(completed.stdout));
  };
  std::visit(Overloaded{
                 [&](const TestResult::Passed&) {
                   ++st.passed;
                   if (!completed.retried.empty()) ++st.flaky;
                   // Only --show-output prints them.
                   if (st.run_options.display_output) keep(st.successes);
                 },
                 [&](const TestResult::Failed&) {
                   ++st.failed;
                   keep(st.failures);
                 },
                 [&](const TestResult::FailedWithMessage& r) {
                   ++st.failed;
                   // Shown right after the test's own output in the failures
                   // section, which supplies the line break.
                   const std::string note = "note: " + r.message;
                   completed.stdout.insert(completed.stdout.end(), note.begin(),
                                           note.end());
                   keep(st.failures);
                 },
                 [&](const TestResult::Ignored&) {
                   ++st.ignored;
                   keep(st.ignored_tests);
                 },
                 [&](const TestResult::Bench& r) {
                   ++st.measured;
                   const Summary& s = r.samples.ns_iter_summary;
                   st.metrics.insert_metric(completed.desc.name.as_slice(),
                                            s.median, s.max - s.min);
                 },
                 [&](const TestResult::FailedTimeLimit&) {
                   ++st.failed;
                   keep(st.time_limit_failures);
                 },
             },
             completed.result.value);
}

IoResult<> on_test_event(TestEvent&& event, ConsoleTestState& st,
                         OutputFormatter& out, std::span<FileReport> reports) {
  const auto each = [&](auto write) -> IoResult<> {
    return each_output(out, reports,
                       [&](OutputFormatter& f, Audience) { return write(f); });
  };
  return std::visit(
      Overloaded{
          [&](TestEvent::Filtered& e) {
            st.total = e.count;
            st.per_round = e.count;
            // Most tests pass: one allocation instead of repeated growth,
            // whose old and new blocks would both be alive at once.
            if (st.run_options.display_output) st.successes.reserve(e.count);
            return each([&](OutputFormatter& f) {
              return f.write_run_start(e.count, e.shuffle_seed);
            });
          },
          [&](TestEvent::FilteredOut& e) -> IoResult<> {
            st.filtered_out = e.count;
            return {};
          },
          [&](TestEvent::Wait& e) -> IoResult<> {
            // A test that runs again has been shown starting.
            if (e.attempt > 1) return {};
            return each([&](OutputFormatter& f) { return f.write_test_start(e.desc); });
          },
          [&](TestEvent::Round& e) {
            st.round = e.round;
            st.total = st.per_round * e.round;
            return each([&](OutputFormatter& f) {
              return f.write_round_start(e.round, e.rounds, e.shuffle_seed);
            });
          },
          [&](TestEvent::Timeout& e) {
            return each([&](OutputFormatter& f) { return f.write_timeout(e.desc); });
          },
          [&](TestEvent::Completed& e) -> IoResult<> {
            CompletedTest& t = e.test;
            // Every test's time is measured; the console and the log show
            // it when times are asked for, reports in files always.
            const std::optional<TestExecTime> shown =
                st.show_times ? t.exec_time : std::nullopt;
            ZOLT_TRY(st.write_log_result(t.desc, t.result, shown));
            // The formatters see the record without this result in it.
            ZOLT_TRY(each_output(out, reports, [&](OutputFormatter& f, Audience a) {
              return f.write_completed(t, a == Audience::File ? t.exec_time : shown,
                                       st);
            }));
            handle_test_result(st, std::move(t));
            return {};
          },
      },
      event.value);
}

Result<std::vector<FileReport>, std::string> open_file_reports(
    const TestOpts& opts) {
  // The JUnit report is written beside its path first: should the JSON one
  // fail to open, nothing has been touched.
  const std::pair<OutputFormat, const std::optional<std::string>*> files[] = {
      {OutputFormat::Junit, &opts.reports.junit_file},
      {OutputFormat::Json, &opts.reports.json_file},
  };
  std::vector<FileReport> reports;
  for (const auto& [format, path] : files) {
    if (!*path) continue;
    const FormatMakers& makers = makers_of(format);
    auto file = ReportFile::open(**path, makers.report_mode);
    if (!file) {
      return Err{"cannot write the " + std::string(makers.report_name) +
                 " report to " + **path + ": " + file.error().describe()};
    }
    ReportFile* raw = file.value().get();
    reports.push_back(FileReport{
        makers.report(OutputLocation(
            OutputLocation::PlainOutput{std::move(file).value()})),
        raw});
  }
  // Both open: from here on the JUnit path holds this run's report or none,
  // as the JSON one does.
  for (FileReport& r : reports) r.file->retire_earlier();
  return reports;
}

IoResult<> ConsoleRun::notify(TestEvent event) {
  while (busy_.test_and_set(std::memory_order_acquire)) {
    // Only a dying thread holds it for long, and the process ends with it.
    std::this_thread::yield();
  }
  IoResult<> r = on_test_event(std::move(event), state_, *out_, reports_);
  busy_.clear(std::memory_order_release);
  return r;
}

IoResult<bool> ConsoleRun::finish(const TestOpts& opts, const RunEnd& end) {
  state_.exec_time = start_.elapsed();
  // Every planned test reports exactly once unless fail-fast or a signal
  // cut the run short; anything else is a scheduler bug.
  if (!(opts.fail_fast || end.cut_short ||
        state_.current_test_count() == state_.total)) {
    panic_here(
        "assertion failed: opts.fail_fast || st.current_test_count() == "
        "st.total");
  }
  if (end.failed || end.cut_short) ++state_.errors;
  auto verdict = out_->write_run_finish(state_);
  if (!verdict) {
    // The reports are finished all the same, and say the run was cut short.
    if (!(end.failed || end.cut_short)) ++state_.errors;
    (void)finish_reports();
    return verdict;
  }
  ZOLT_TRY(finish_reports());
  return verdict;
}

IoResult<> ConsoleRun::finish_reports() {
  if (reports_finished_) return {};
  reports_finished_ = true;
  IoResult<> first;
  // Each report is finished whatever became of the others.
  for (FileReport& r : reports_) {
    IoResult<> done;
    if (auto written = r.formatter->write_run_finish(state_); !written) {
      done = Err{std::move(written).error()};
    } else {
      done = r.file->commit();
    }
    if (!done) {
      r.file->discard();
      if (first) first = std::move(done);
    }
  }
  return first;
}

void ConsoleRun::finish_reports_only() {
  if (reports_finished_) return;
  state_.exec_time = start_.elapsed();
  ++state_.errors;
  (void)finish_reports();
}

ConsoleRun::~ConsoleRun() {
  if (reports_finished_) return;
  try {
    finish_reports_only();
  } catch (...) {
    // Out of memory, most likely: no report is better than an earlier
    // run's.
    discard_reports();
  }
}

bool ConsoleRun::report_end(const RunEnd& end) {
  const Instant until = *Instant::now().checked_add(Duration::from_millis(200));
  while (busy_.test_and_set(std::memory_order_acquire)) {
    if (Instant::now() >= until) {
      discard_reports();
      return false;
    }
  }
  try {
    state_.exec_time = start_.elapsed();
    if (end.failed || end.cut_short) ++state_.errors;
    (void)out_->write_run_finish(state_);
    (void)finish_reports();
  } catch (...) {
    discard_reports();
  }
  // Held for good: nothing may write after the last words.
  return true;
}

void ConsoleRun::discard_reports() noexcept {
  for (FileReport& r : reports_) r.file->discard();
}

bool ConsoleRun::report_death(TestId id, std::string_view name,
                              FailureKind kind, std::string message,
                              std::vector<unsigned char> output) {
  // The event in hand on another thread gets a moment to end.
  const Instant until = *Instant::now().checked_add(Duration::from_millis(200));
  while (busy_.test_and_set(std::memory_order_acquire)) {
    if (Instant::now() >= until) {
      discard_reports();
      return false;
    }
  }
  try {
    TestDesc desc;
    desc.name = TestName::dynamic_name(std::string(name));
    FailureDetail failure{kind, message, message};
    CompletedTest test{id, std::move(desc),
                       TestResult{TestResult::FailedWithMessage{std::move(message)}},
                       std::nullopt, std::move(output), std::move(failure)};
    (void)on_test_event(TestEvent::completed(std::move(test)), state_,
                        *out_, reports_);
    state_.exec_time = start_.elapsed();
    (void)out_->write_run_finish(state_);
    (void)finish_reports();
  } catch (...) {
    discard_reports();
  }
  // Held for good: nothing may write after the last words.
  return true;
}

IoResult<int> run_tests_console(const TestOpts& opts, TestList tests,
                                const TestRunner& runner,
                                std::vector<FileReport> reports) {
  const std::size_t max_name_len = name_width(tests);
  std::unique_ptr<OutputFormatter> out = get_formatter(opts, max_name_len);
  auto created = ConsoleTestState::create(opts);
  if (!created) return Err{std::move(created).error()};
  ConsoleRun console(std::move(out), std::move(created).value(),
                     std::move(reports));
  auto end = runner(opts, std::move(tests), console);
  if (!end) {
    console.finish_reports_only();
    return Err{std::move(end).error()};
  }
  auto verdict = console.finish(opts, end.value());
  if (!verdict) return Err{std::move(verdict).error()};
  if (!verdict.value()) return 101;
  return opts.skip_status && console.state().all_skipped() ? *opts.skip_status
                                                           : 0;
}

IoResult<> list_tests_console(const TestOpts& opts, TestList tests) {
  std::unique_ptr<LockedStdout> writer = listing_stdout();
  LockedStdout& stdout_writer = *writer;
  // A listing is never coloured and never padded, whatever the options say.
  const std::unique_ptr<OutputFormatter> out = makers_of(opts.format).listing(
      OutputLocation(OutputLocation::PlainOutput{std::move(writer)}), opts);
  auto created = ConsoleTestDiscoveryState::create(opts);
  if (!created) return Err{std::move(created).error()};
  ConsoleTestDiscoveryState& st = created.value();

  ZOLT_TRY(out->write_discovery_start());
  for (const TestDescAndFn& t : filter_tests(opts, std::move(tests))) {
    const bool bench = t.function.is_bench();
    const std::string_view kind = bench ? "benchmark" : "test";
    ++(bench ? st.benchmarks : st.tests);
    if (t.desc.ignore) ++st.ignored;
    ZOLT_TRY(out->write_test_discovered(t.desc, kind));
    std::string line(kind);
    line += ' ';
    line += t.desc.name.as_slice();
    line += '\n';
    ZOLT_TRY(st.write_log(line));
  }
  ZOLT_TRY(out->write_discovery_finish(st));
  return stdout_writer.send();
}

}  // namespace zolt::test
