#include "driver/in_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/foreign.hpp"
#include "core/scheduler.hpp"
#include "driver/death.hpp"
#include "driver/hooks.hpp"
#include "platform/backtrace.hpp"
#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/io.hpp"

namespace zolt::test {

namespace {

// Deaths in a run without isolation: the test is named on standard error,
// the reports are closed with it as a failure, and the process ends as it
// would have.
struct InProcessRun {
  ConsoleRun* console = nullptr;
  // Each test's name by id: views of static names, copies of the others.
  std::vector<std::string_view> names;
  std::vector<std::string> owned_names;
  BacktraceStyle backtraces = BacktraceStyle::Off;
};

std::atomic<InProcessRun*> in_process_run{nullptr};
std::atomic<int> dying_signal{0};

// Reports can hang when the dying thread held a lock they need: the death
// then goes on without them.
void on_report_hang(int) {
  // Whatever the reports hold, an earlier run's must not stay.
  if (InProcessRun* run = in_process_run.load()) run->console->discard_reports();
  const int sig = dying_signal.load();
  if (sig == 0) ::_exit(101);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  ::_exit(128 + sig);
}

// LeakSanitizer found leaks when the tests had ended: the run fails, and
// its reports say why.
void report_in_process_leaks(InProcessRun& run) {
  write_stderr("error: " +
               leaks_error(run.names.size() == 1
                               ? std::optional<std::string_view>(run.names[0])
                               : std::nullopt) +
               "\n");
  run.console->report_end(RunEnd{false, true});
  std::fflush(nullptr);
  ::_exit(101);
}

// The reports of a death in a run without isolation: the test's failure
// with what it printed, or the run's end when no test is to blame.
void close_reports_with_death(InProcessRun& run, const Death& death,
                              bool named, std::string_view name,
                              const DeathWords& words) {
  if (named) {
    std::vector<unsigned char> output;
    if (const CaptureHandle capture = current_output_capture()) {
      if (capture->mutex().try_lock()) {
        output = capture->bytes_locked();
        capture->mutex().unlock();
      }
    }
    if (death.kind == Death::Kind::Signal &&
        run.backtraces != BacktraceStyle::Off) {
      const std::string frames = capture_signal_backtrace(run.backtraces, death.pc);
      output.insert(output.end(), frames.begin(), frames.end());
    }
    run.console->report_death(TestId{death.test}, name, words.kind,
                              std::string(words.text.view()),
                              std::move(output));
  } else {
    // No test to blame: the reports still end, with what they hold and
    // the run failed, rather than stay an earlier run's.
    run.console->report_end(RunEnd{false, true});
  }
}

void report_in_process_death(const Death& death) {
  InProcessRun* run = in_process_run.load();
  if (run == nullptr) return;
  if (death.kind == Death::Kind::Leaks) report_in_process_leaks(*run);
  dying_signal.store(death.kind == Death::Kind::Signal ? death.code : 0);
  ::signal(SIGALRM, on_report_hang);
  ::alarm(5);
  const bool named = death.test < run->names.size();
  const std::string_view name = named ? run->names[death.test] : "";
  const DeathWords words = death_words(death, std::nullopt);
  FixedText line;
  if (named) {
    line << "test " << name << " ";
  } else {
    line << "a thread of no test ";
  }
  line << words.text.view() << "\n";
  (void)!::write(harness_stderr_fd(), line.view().data(), line.view().size());
  try {
    close_reports_with_death(*run, death, named, name, words);
  } catch (...) {
    // Out of memory, most likely: no report is better than an earlier
    // run's.
    run->console->discard_reports();
  }
  if (death.kind != Death::Kind::Signal &&
      death.kind != Death::Kind::Sanitizer) {
    ::_exit(101);
  }
  ::alarm(0);
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT while tests run in this process: the
// reports are closed (the tests in flight are not in them; the run is
// counted as cut short), then the signal takes its course.
std::atomic<int> stopping_signal{0};

void on_in_process_stop(int sig) {
  InProcessRun* run = in_process_run.load();
  int none = 0;
  if (run != nullptr && reports_deaths() &&
      stopping_signal.compare_exchange_strong(none, sig)) {
    dying_signal.store(sig);
    ::signal(SIGALRM, on_report_hang);
    ::alarm(5);
    run->console->report_end(RunEnd{true, false});
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

class InProcessStopSignals {
 public:
  InProcessStopSignals() {
    struct sigaction act {};
    act.sa_handler = on_in_process_stop;
    sigemptyset(&act.sa_mask);
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
      ::sigaction(SIGNALS[i], nullptr, &old_[i]);
      // What the user's shell or program ignores stays ignored.
      if (old_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(SIGNALS[i], &act, nullptr);
    }
  }
  InProcessStopSignals(const InProcessStopSignals&) = delete;
  InProcessStopSignals& operator=(const InProcessStopSignals&) = delete;
  ~InProcessStopSignals() {
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
      ::sigaction(SIGNALS[i], &old_[i], nullptr);
    }
  }

 private:
  static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction old_[std::size(SIGNALS)] {};
};

// Passes events on, a test whose thread made a sanitizer report that did not
// end the process failing.
class SanitizerReportSink final : public EventSink {
 public:
  explicit SanitizerReportSink(EventSink& next) : next_(next) {}
  IoResult<> notify(TestEvent event) override {
    blame_.on_event(event);
    return next_.notify(std::move(event));
  }
  std::optional<Instant> wake_by() override { return next_.wake_by(); }
  void before_busy() override { next_.before_busy(); }

 private:
  EventSink& next_;
  SanitizerBlame blame_;
};

}  // namespace

IoResult<RunEnd> run_in_process(const TestOpts& opts, TestList tests,
                                ConsoleRun& console) {
  auto prepared = prepare_run(opts, std::move(tests), console);
  if (!prepared) return Err{std::move(prepared).error()};
  PreparedRun& run = prepared.value();

  InProcessRun deaths;
  deaths.console = &console;
  deaths.backtraces = backtrace_style();
  deaths.names.resize(run.parts.total_len());
  std::size_t dynamic = 0;
  for (const auto* list : {&run.parts.tests, &run.parts.benches}) {
    for (const auto& [id, t] : *list) {
      const auto* a = std::get_if<TestName::Aligned>(&t.desc.name.value);
      if (a == nullptr || !std::holds_alternative<std::string_view>(a->text)) {
        ++dynamic;
      }
    }
  }
  deaths.owned_names.reserve(dynamic);
  for (const auto* list : {&run.parts.tests, &run.parts.benches}) {
    for (const auto& [id, t] : *list) {
      const auto* a = std::get_if<TestName::Aligned>(&t.desc.name.value);
      if (a != nullptr && std::holds_alternative<std::string_view>(a->text)) {
        deaths.names[id.value] = std::get<std::string_view>(a->text);
      } else {
        deaths.names[id.value] =
            deaths.owned_names.emplace_back(t.desc.name.as_slice());
      }
    }
  }
  set_up_main_alt_stack();
  in_process_run.store(&deaths);
  set_death_reporter(report_in_process_death);
  IoResult<> ran;
  {
    const InProcessStopSignals stops;
    SanitizerReportSink sink(console);
    ran = execute_prepared(opts, run, sink);
    // Before the summary: leaks fail the run, and the reports say so. The
    // check does not come again at exit.
    if (ran) check_leaks_now();
  }
  set_death_reporter(nullptr);
  in_process_run.store(nullptr);
  if (!ran) return Err{std::move(ran).error()};
  // A failure on a thread of no test that no test owned (reported as it
  // came) fails the run.
  return RunEnd{false, unowned_foreign_failures() > 0};
}
}  // namespace zolt::test
