#include "driver/lib.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "config/cli.hpp"
#include "console/console.hpp"
#include "core/filter.hpp"
#include "core/registry.hpp"
#include "core/run_test.hpp"
#include "core/scheduler.hpp"
#include "core/test_context.hpp"
#include "driver/hooks.hpp"
#include "driver/supervisor.hpp"
#include "driver/worker.hpp"
#include "platform/backtrace.hpp"
#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/env.hpp"
#include "platform/fd.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/report_file.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

// Runs `body` on the main thread and returns the status it gives; a panic
// that escapes it gives 101, its report already written.
template <class F>
int guard_main_thread(F&& body) {
  try {
    return body();
  } catch (const PanicException&) {
    return 101;
  } catch (...) {
    (void)current_exception_payload(true, Location{"<unknown>", 0, 0});
    return 101;
  }
}

void start_process() {
  set_main_thread();
  prepare_standard_streams();
  install_terminate_handler();
  install_stream_capture();
}

// The descriptors of a worker this process was started as; the marker goes,
// so that programs the tests start are not workers too.
std::optional<WorkerChannels> take_worker_channels() {
  const char* marker = std::getenv(WORKER_ENV);
  if (marker == nullptr) return std::nullopt;
  std::optional<WorkerChannels> channels = parse_worker_channels(marker);
  ::unsetenv(WORKER_ENV);
  return channels;
}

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

// Appends to a fixed buffer; for signal handlers.
struct FixedText {
  char data[1024];
  std::size_t size = 0;
  FixedText& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof data - size);
    std::memcpy(data + size, s.data(), n);
    size += n;
    return *this;
  }
  FixedText& operator<<(int v) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
};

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
  std::string message = "LeakSanitizer found memory leaks after the tests ended";
  if (run.names.size() == 1) {
    message = "LeakSanitizer found memory leaked by " + std::string(run.names[0]);
  }
  write_stderr("error: " + message + " (its report is above)\n");
  run.console->report_end(RunEnd{false, true});
  std::fflush(nullptr);
  ::_exit(101);
}

// The reports of a death in a run without isolation: the test's failure
// with what it printed, or the run's end when no test is to blame.
void close_reports_with_death(InProcessRun& run, const Death& death, bool named,
                        std::string_view name, const FixedText& line) {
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
    // The message as an isolated run shows it, less what only the
    // supervisor can know (an exit's status comes with exit itself).
    std::string message(line.data, line.size - 1);
    message.erase(0, 5 + name.size() + 1);
    run.console->report_death(TestId{death.test}, name, std::move(message),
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
  FixedText line;
  if (named) {
    line << "test " << name << " ";
  } else {
    line << "a thread of no test ";
  }
  switch (death.kind) {
    case Death::Kind::Signal:
      line << "crashed: " << signal_name(death.code) << " (signal " << death.code
           << ")";
      break;
    case Death::Kind::Exit:
      line << "called exit(" << death.code << ")";
      break;
    case Death::Kind::QuickExit:
      line << "called quick_exit";
      break;
    case Death::Kind::Sanitizer:
    case Death::Kind::Leaks:
      line << "crashed: sanitizer error";
      break;
  }
  line << "\n";
  (void)!::write(harness_stderr_fd(), line.data, line.size);
  try {
    close_reports_with_death(*run, death, named, name, line);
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

// ZOLT_TEST_TIMEOUT: a positive decimal number of seconds.
std::optional<IsolationOptions> isolation_from_env() {
  IsolationOptions iso;
  const std::optional<std::string> value = env_var("ZOLT_TEST_TIMEOUT");
  if (!value) return iso;
  const std::string& v = *value;
  const bool digits_and_point =
      !v.empty() && v.find_first_not_of("0123456789.") == std::string::npos &&
      std::count(v.begin(), v.end(), '.') <= 1 && v != ".";
  double seconds = 0;
  if (digits_and_point) {
    std::from_chars(v.data(), v.data() + v.size(), seconds);
  }
  if (!digits_and_point || !(seconds > 0) || seconds > 1e15) {
    panic_here("ZOLT_TEST_TIMEOUT is `" + v +
               "`, should be a positive number of seconds.");
  }
  const double whole = std::floor(seconds);
  iso.timeout = Duration{static_cast<std::uint64_t>(whole),
                         static_cast<std::uint32_t>(
                             std::min((seconds - whole) * 1e9, 999'999'999.0))};
  if (*iso.timeout == Duration{}) iso.timeout = Duration::from_nanos(1);
  iso.timeout_text = format_shortest(seconds);
  return iso;
}

// Tests run in a worker process unless ZOLT_TEST_ISOLATE is "0" or a
// debugger is attached (it should stop at the crash, in this process).
// ZOLT_TEST_ISOLATE set to anything else isolates them under any tracer.
// Tracers that stop at nothing (strace, ltrace) are no debuggers.
bool isolation_wanted() {
  const std::optional<std::string> v = env_var("ZOLT_TEST_ISOLATE");
  if (v) return *v != "0";
  const std::optional<Tracer> tracer = tracer_attached();
  if (!tracer || tracer->name == "strace" || tracer->name == "ltrace") {
    return true;
  }
  write_stderr("note: " + (tracer->name.empty() ? std::string("a debugger")
                                                 : tracer->name) +
               " (pid " + std::to_string(tracer->pid) +
               ") is tracing this process: the tests run in it, so that it "
               "stops at a crash; ZOLT_TEST_ISOLATE=1 runs them in a worker "
               "process all the same\n");
  return false;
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
  return RunEnd{};
}

IoResult<int> run_tests(const TestOpts& opts, TestList tests) {
  const std::optional<IsolationOptions> iso = isolation_from_env();
  const bool isolate = isolation_wanted();
  if (iso->timeout && !isolate) {
    write_stderr("warning: ZOLT_TEST_TIMEOUT=" + iso->timeout_text +
                 " is not applied: the tests run in this process "
                 "(ZOLT_TEST_ISOLATE=0 or a debugger), where a running test "
                 "cannot be stopped\n");
  }
  // A runner that asked for tests by name must not see an empty run pass.
  if (opts.require_match && !selects_any(opts, tests)) {
    write_stderr(
        "error: no test matches the selection, and ZOLT_TEST_REQUIRE_MATCH "
        "asks for one\n");
    return 101;
  }
  auto reports = open_file_reports(opts);
  if (!reports) {
    write_stderr("error: " + reports.error() + "\n");
    return 101;
  }
  // Bazel's test protocol: the run knows about sharding, and a run that
  // never ends leaves a mark.
  for (const auto& [path, what] :
       {std::pair{opts.reports.shard_status_file, "the shard status file"},
        std::pair{opts.reports.premature_exit_file, "the premature exit file"}}) {
    if (!path) continue;
    if (auto touched = touch_file(*path); !touched) {
      write_stderr("error: cannot write " + std::string(what) + " " + *path +
                   ": " + touched.error().describe() + "\n");
      return 101;
    }
  }
  // What tests print directly must not land inside a report that machines
  // read: it goes to standard error. The harness keeps its own descriptor.
  // A program that goes on after the run gets its standard output back.
  Fd saved_stdout;
  if (opts.format == OutputFormat::Json || opts.format == OutputFormat::Junit) {
    std::fflush(stdout);
    saved_stdout.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10));
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  IoResult<int> run = [&] {
    if (isolate) {
      return run_tests_console_status(
          opts, std::move(tests),
          [&](const TestOpts& o, TestList t, ConsoleRun& console) {
            return run_isolated(o, std::move(t), console, *iso);
          },
          std::move(reports).value());
    }
    if (!opts.nocapture) {
      install_panic_hook(false);
      register_spawn_hook();
    }
    return run_tests_console_status(opts, std::move(tests), run_in_process,
                                    std::move(reports).value());
  }();
  // The run ended as a run should, whatever its verdict.
  if (opts.reports.premature_exit_file) {
    ::unlink(opts.reports.premature_exit_file->c_str());
  }
  if (saved_stdout) {
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_stdout.get(), STDOUT_FILENO);
  }
  return run;
}

}  // namespace

void exit_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Static destructors must not run under test threads that still work.
  if (live_test_threads() > 0) std::_Exit(status);
  std::exit(status);
}

std::vector<std::string> process_args() {
  std::vector<std::string> args = raw_process_args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) {
      panic_here("argument " + std::to_string(i) +
                 " is not valid Unicode: " + quoted(args[i]));
    }
  }
  return args;
}

TestDescAndFn make_owned_test(const TestDescAndFn& test) {
  if (const auto* t = std::get_if<TestFn::StaticTest>(&test.function.value)) {
    return TestDescAndFn{test.desc, TestFn{*t}};
  }
  if (const auto* b = std::get_if<TestFn::StaticBench>(&test.function.value)) {
    return TestDescAndFn{test.desc, TestFn{*b}};
  }
  panic_here("non-static tests passed to test::test_main_static");
}

int test_main_inner(const std::vector<std::string>& args, TestList tests,
                     const std::optional<Options>& options) {
  const std::optional<WorkerChannels> worker = take_worker_channels();
  // Two tests of one name cannot be told apart by a filter or a report.
  {
    std::vector<const TestDescAndFn*> sorted;
    sorted.reserve(tests.tests.size());
    for (const TestDescAndFn& t : tests.tests) sorted.push_back(&t);
    if (tests.unsorted) {
      std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
        return a->desc.name.as_slice() < b->desc.name.as_slice();
      });
    }
    if (const std::string errors = duplicate_names(sorted); !errors.empty()) {
      write_stderr(errors);
      return 101;
    }
  }
  ParsedOpts parsed = parse_opts(args);
  if (std::holds_alternative<HelpPrinted>(parsed)) return 0;
  if (auto* e = std::get_if<OptError>(&parsed)) {
    write_stderr("error: " + e->message + "\n");
    return 101;
  }
  TestOpts& opts = std::get<TestOpts>(parsed);
  if (options) {
    opts.options.display_output = options->display_output;
    opts.options.panic_abort = options->panic_abort;
  }
  if (opts.list) {
    if (auto r = list_tests_console(opts, std::move(tests)); !r) {
      write_stderr("error: io error when listing tests: " +
                   r.error().describe() + "\n");
      return 101;
    }
    return 0;
  }
  if (worker) run_started_worker(opts, std::move(tests), *worker);
  IoResult<int> run = run_tests(opts, std::move(tests));
  (void)take_panic_handler();
  if (!run) {
    write_stderr("error: io error when listing tests: " +
                 run.error().describe() + "\n");
    return 101;
  }
  return run.value();
}

namespace {

TestList static_list(std::span<const TestDescAndFn* const> tests) {
  TestList list;
  list.tests.reserve(tests.size());
  for (const TestDescAndFn* t : tests) list.tests.push_back(make_owned_test(*t));
  list.unsorted = false;
  return list;
}

// What the entries that end the process do with a status: a failure ends
// it; so does success while threads that tests started still run, which
// must not see static destructors run.
void end_unless_passed(int status) {
  if (status != 0 || live_test_threads() > 0) exit_process(status);
}

// What the entries that return do before they return: streams flushed, and
// the process ended after all if tests left threads running.
int finish_returning(int status) {
  if (live_test_threads() > 0) exit_process(status);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  return status;
}

}  // namespace

void test_main_static(std::span<const TestDescAndFn* const> tests) {
  start_process();
  end_unless_passed(guard_main_thread([&] {
    std::vector<std::string> args = process_args();
    return test_main_inner(args, static_list(tests), std::nullopt);
  }));
}

void test_main(const std::vector<std::string>& args,
               std::vector<TestDescAndFn> tests,
               std::optional<Options> options) {
  start_process();
  end_unless_passed(guard_main_thread([&] {
    TestList list{std::move(tests), true};
    return test_main_inner(args, std::move(list), options);
  }));
}

int run(int argc, char** argv) {
  start_process();
  return finish_returning(guard_main_thread([&] {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
      args.emplace_back(argv[i]);
      if (!is_valid_utf8(args.back())) {
        panic_here("argument " + std::to_string(i) +
                   " is not valid Unicode: " + quoted(args.back()));
      }
    }
    return test_main_inner(args, static_list(registered_tests()),
                           std::nullopt);
  }));
}

int run(const std::vector<std::string>& args, std::vector<TestDescAndFn> tests,
        std::optional<Options> options) {
  start_process();
  return finish_returning(guard_main_thread([&] {
    TestList list{std::move(tests), true};
    return test_main_inner(args, std::move(list), options);
  }));
}



void run_child_test_if_requested(std::vector<TestDescAndFn>& tests) {
  const auto name = env_var("__ZOLT_TEST_INVOKE");
  if (!name) return;
  start_process();
  // The child runs one test in the foreground; its output goes straight to
  // the pipes the parent reads.
  TestDescAndFn* test = nullptr;
  for (TestDescAndFn& t : tests) {
    if (t.desc.name.as_slice() == *name) test = &t;
  }
  if (test == nullptr) {
    write_stderr("no test named " + quoted(*name) + "\n");
    std::abort();
  }
  const bool benchmarks = env_var("__ZOLT_TEST_BENCH_BENCHMARKS").has_value();
  // The note channel is for this process alone, not for what the test starts.
  ::fcntl(CHILD_NOTE_FD, F_SETFD, FD_CLOEXEC);
  // As on a test thread: checks collected, threads the test starts counted,
  // a skip caught.
  auto context = std::make_shared<TestContext>();
  context->set_owner(context);
  const BodyEnd end = run_body(
      [&] {
        std::visit(Overloaded{
                       [](TestFn::StaticTest& t) { t.fn(); },
                       [](TestFn::DynamicTest& t) { t.fn(); },
                       [&](TestFn::StaticBench& b) {
                         Bencher bencher(benchmarks ? BencherMode::Auto
                                                    : BencherMode::Single);
                         b.fn(bencher);
                       },
                       [&](auto& b) {
                         Bencher bencher(BencherMode::Single);
                         b.fn(bencher);
                       },
                   },
                   test->function.value);
      },
      test->desc, *context);
  const TestResult r = judge_body(test->desc, end, std::nullopt, std::nullopt);
  std::cout.flush();
  std::fflush(nullptr);
  if (std::holds_alternative<TestResult::Passed>(r.value)) std::_Exit(CHILD_PASSED);
  if (std::holds_alternative<TestResult::Ignored>(r.value)) {
    const std::string_view reason = end.skip_reason.value_or("");
    (void)fd_write_all(CHILD_NOTE_FD, reason);
    std::_Exit(CHILD_SKIPPED);
  }
  if (const auto* m = std::get_if<TestResult::FailedWithMessage>(&r.value)) {
    write_stderr(m->message + "\n");
  }
  std::abort();
}

}  // namespace zolt::test
