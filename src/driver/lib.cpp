// The entries into the harness (main.hpp): each starts the process's
// handlers, parses the command line and then lists the tests or runs them,
// in a worker process (supervisor.hpp) or in this one (in_process.hpp). A
// process started as a worker goes to the worker instead (worker.hpp).
#include "driver/lib.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/cli.hpp"
#include "config/environment.hpp"
#include "console/console.hpp"
#include "core/one_test.hpp"
#include "core/registry.hpp"
#include "driver/hooks.hpp"
#include "driver/in_process.hpp"
#include "driver/supervisor.hpp"
#include "driver/worker.hpp"
#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/env.hpp"
#include "platform/fd.hpp"
#include "platform/io.hpp"
#include "platform/os.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/report_file.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"
#include "zolt/test/main.hpp"

namespace zolt::test {

void start_process() {
  set_main_thread();
  prepare_standard_streams();
  install_terminate_handler();
  install_stream_capture();
}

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

// The descriptors of a worker this process was started as; the marker goes,
// so that programs the tests start are not workers too.
std::optional<WorkerChannels> take_worker_channels() {
  const char* marker = std::getenv(WORKER_ENV);
  if (marker == nullptr) return std::nullopt;
  std::optional<WorkerChannels> channels = parse_worker_channels(marker);
  ::unsetenv(WORKER_ENV);
  return channels;
}

// Tests run in a worker process unless ZOLT_TEST_ISOLATE is "0" or a
// debugger is attached (it should stop at the crash, in this process).
// ZOLT_TEST_ISOLATE set to anything else isolates them under any tracer.
// Tracers that stop at nothing (strace, ltrace) are no debuggers.
bool isolation_wanted(const IsolationOptions& iso) {
  if (iso.isolate) return *iso.isolate;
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

// Runs the tests as the options and the environment ask: in a worker or in
// this process, with the report files and Bazel's marks; the status.
IoResult<int> run_and_report(const TestOpts& opts, TestList tests) {
  // A bad value panics, as a bad ZOLT_TEST_THREADS or ZOLT_TEST_SHUFFLE_SEED
  // does.
  auto read = isolation_from_env(env_var);
  if (!read) panic_here(read.error());
  const IsolationOptions& iso = read.value();
  const bool isolate = isolation_wanted(iso);
  if (iso.timeout && !isolate) {
    write_stderr("warning: ZOLT_TEST_TIMEOUT=" + iso.timeout_text +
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
  if (traits_of(opts.format).machine_readable) {
    std::fflush(stdout);
    saved_stdout.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10));
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  IoResult<int> run = [&] {
    if (isolate) {
      return run_tests_console(
          opts, std::move(tests),
          [&](const TestOpts& o, TestList t, ConsoleRun& console) {
            return run_isolated(o, std::move(t), console, iso);
          },
          std::move(reports).value());
    }
    if (!opts.nocapture) {
      install_panic_hook(false);
      register_spawn_hook();
    }
    return run_tests_console(opts, std::move(tests), run_in_process,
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

// Flushes every stream and ends the process with `status`. Static
// destructors run only when no test thread is still running.
[[noreturn]] void exit_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Static destructors must not run under test threads that still work.
  if (live_test_threads() > 0) std::_Exit(status);
  std::exit(status);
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

// False when no two tests share a name: a table of their names' hashes
// tells that at once in most lists. The names are sorted only when two
// hashes are alike, to tell which names repeat.
bool may_repeat_names(const std::vector<TestDescAndFn>& tests) {
  std::size_t size = 16;
  while (size < 2 * tests.size()) size *= 2;
  // Open addressing; 0 marks a free slot, and a hash of 0 counts as 1.
  std::vector<std::size_t> table(size, 0);
  for (const TestDescAndFn& t : tests) {
    std::size_t h = std::hash<std::string_view>{}(t.desc.name.as_slice());
    if (h == 0) h = 1;
    for (std::size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
      if (table[at] == h) return true;
      if (table[at] == 0) {
        table[at] = h;
        break;
      }
    }
  }
  return false;
}

// Lists or runs `tests` as `args` ask and returns the exit status.
int test_main_inner(const std::vector<std::string>& args, TestList tests,
                     const std::optional<Options>& options) {
  // A process started anew to run one test (alone, or up to a death check)
  // runs it and ends.
  if (one_test_child()) {
    register_spawn_hook();
    run_one_test_child(tests.tests);
  }
  const std::optional<WorkerChannels> worker = take_worker_channels();
  // Two tests of one name cannot be told apart by a filter or a report.
  if (may_repeat_names(tests.tests)) {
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
  // A worker started anew reads the command line its supervisor read and
  // warned of: it does not warn again.
  ParsedOpts parsed = worker ? parse_opts_quietly(args) : parse_opts(args);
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
  IoResult<int> run = run_and_report(opts, std::move(tests));
  (void)take_panic_handler();
  if (!run) {
    write_stderr("error: io error when listing tests: " +
                 run.error().describe() + "\n");
    return 101;
  }
  return run.value();
}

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

}  // namespace zolt::test
