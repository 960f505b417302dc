/*
 * Takes a test process from its arguments to its exit status. test_main_static and test_main
 * prepare the streams and handlers, then call test_main_inner under a guard that turns an escaping
 * panic into status 101. test_main_inner parses the arguments and either lists the tests or runs
 * them through the console, with the capture hooks in place unless capture is off. A child process
 * takes another path: run_child_test_if_requested runs one named test and reports its result by
 * the way the process ends.
 */
#include "core/lib.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "config/cli.hpp"
#include "console/console.hpp"
#include "core/run_test.hpp"
#include "platform/capture.hpp"
#include "platform/env.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

namespace {

// The panic hook: a panic that cannot unwind is about to abort the process,
// so what the test printed so far is written out first, and no other thread
// may write after it.
void install_panic_hook() {
  // The handler in place before is kept inside the new one and still runs in both cases, last when
  // captured output has to be written out.
  PanicHandler successor = take_panic_handler();
  set_panic_handler([successor = std::move(successor)](const PanicInfo& info) {
    if (info.can_unwind) {
      successor(info);
      return;
    }
    stderr_lock().lock();
    stdout_lock().lock();
    if (CaptureHandle capture = set_output_capture(nullptr)) {
      std::lock_guard lock(capture->mutex());
      const auto& bytes = capture->bytes_locked();
      // fd_write bypasses stdio, so text still in stdout's buffer has to go out first to keep its
      // place.
      std::fflush(stdout);
      std::string_view rest(reinterpret_cast<const char*>(bytes.data()),
                            bytes.size());
      while (!rest.empty()) {
        auto n = fd_write(STDOUT_FILENO, rest);
        // A write may be interrupted or cut short: with 4 of 10 bytes written, the loop goes on
        // with the last 6. Any other error, or a write of 0 bytes, ends it, since repeating could
        // spin forever.
        if (!n && n.error().code == std::errc::interrupted) continue;
        if (!n || n.value() == 0) break;
        rest.remove_prefix(n.value());
      }
    }
    successor(info);
  });
}

// Threads a test starts write into the test's capture buffer.
void register_spawn_hook() {
  static std::once_flag once;
  // Hooks add up, so a second run in the same process must not register another.
  std::call_once(once, [] {
    add_spawn_hook([]() -> std::function<void()> {
      // This part reads the capture of the thread that starts another; the returned function sets
      // the same buffer on the new thread.
      CaptureHandle capture = current_output_capture();
      // A new thread starts without a capture: nothing to do then.
      if (!capture) return {};
      return [capture = std::move(capture)] { set_output_capture(capture); };
    });
  });
}

// Runs `body` on the main thread; a panic that escapes it ends the process
// with status 101, its report already written.
template <class F>
void guard_main_thread(F&& body) {
  try {
    body();
  } catch (const PanicException&) {
    exit_process(101);
  } catch (...) {
    (void)current_exception_payload(true, Location{"<unknown>", 0, 0});
    exit_process(101);
  }
}

void start_process() {
  set_main_thread();
  prepare_standard_streams();
  install_terminate_handler();
  install_stream_capture();
}

}  // namespace

void exit_process(int status) {
  // std::_Exit flushes nothing, so buffered output is written before either way out is taken.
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

// Copies the test, as the caller's is const. Only the two static forms, the ones registered_tests
// produces, are accepted; a test of any other form panics.
TestDescAndFn make_owned_test(const TestDescAndFn& test) {
  if (const auto* t = std::get_if<TestFn::StaticTest>(&test.function.value)) {
    return TestDescAndFn{test.desc, TestFn{*t}};
  }
  if (const auto* b = std::get_if<TestFn::StaticBench>(&test.function.value)) {
    return TestDescAndFn{test.desc, TestFn{*b}};
  }
  panic_here("non-static tests passed to test::test_main_static");
}

void test_main_inner(const std::vector<std::string>& args, TestList tests,
                     const std::optional<Options>& options,
                     const std::function<void()>& exit_callback) {
  ParsedOpts parsed = parse_opts(args);
  if (std::holds_alternative<HelpPrinted>(parsed)) return;
  if (auto* e = std::get_if<OptError>(&parsed)) {
    write_stderr("error: " + e->message + "\n");
    exit_process(101);
  }
  TestOpts& opts = std::get<TestOpts>(parsed);
  // Only these two fields come from the caller, and they replace what parsing left there.
  if (options) {
    opts.options.display_output = options->display_output;
    opts.options.panic_abort = options->panic_abort;
  }
  if (opts.list) {
    if (auto r = list_tests_console(opts, std::move(tests)); !r) {
      write_stderr("error: io error when listing tests: " +
                   r.error().describe() + "\n");
      exit_process(101);
    }
    return;
  }
  if (!opts.nocapture) {
    install_panic_hook();
    register_spawn_hook();
  }
  IoResult<bool> run = run_tests_console(opts, std::move(tests));
  (void)take_panic_handler();
  // Called before the result is looked at, because exit_process does not return: a failed run gets
  // its callback too. Help, listing and bad arguments leave earlier, without it.
  exit_callback();
  if (!run) {
    write_stderr("error: io error when listing tests: " +
                 run.error().describe() + "\n");
    exit_process(101);
  }
  if (!run.value()) exit_process(101);
  // Threads that tests left running must not see static destructors run.
  if (live_test_threads() > 0) exit_process(0);
}

void test_main_static(std::span<const TestDescAndFn* const> tests) {
  start_process();
  guard_main_thread([&] {
    std::vector<std::string> args = process_args();
    TestList list;
    list.tests.reserve(tests.size());
    for (const TestDescAndFn* t : tests) list.tests.push_back(make_owned_test(*t));
    // This promise lets filter_tests use a binary search, so `tests` must come sorted by name, as
    // registered_tests returns them.
    list.unsorted = false;
    test_main_inner(args, std::move(list), std::nullopt, [] {});
  });
}

void test_main(const std::vector<std::string>& args,
               std::vector<TestDescAndFn> tests,
               std::optional<Options> options) {
  start_process();
  guard_main_thread([&] {
    TestList list{std::move(tests), true};
    test_main_inner(args, std::move(list), options, [] {});
  });
}

void run_child_test_if_requested(std::vector<TestDescAndFn>& tests) {
  const auto name = env_var("__ZOLT_TEST_INVOKE");
  // spawn_test_subprocess sets this variable for its child. Once it is found, the process ends
  // inside this function, so the caller's normal run does not follow.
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
  std::optional<PanicPayload> outcome;
  try {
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
  } catch (...) {
    // Location takes a C string, so the path is copied into a terminated string that lives through
    // the call.
    const std::string path(test->desc.source_path);
    outcome = current_exception_payload(
        true, Location{path.c_str(), static_cast<unsigned>(test->desc.start_line),
                       static_cast<unsigned>(test->desc.start_col)});
  }
  // No time limits are passed: the parent times the child and applies them in
  // get_result_from_exit_code.
  TestResult r = calc_result(test->desc, outcome, std::nullopt, std::nullopt);
  std::cout.flush();
  std::fflush(nullptr);
  if (std::holds_alternative<TestResult::Passed>(r.value)) std::_Exit(50);
  if (auto* m = std::get_if<TestResult::FailedWithMessage>(&r.value)) {
    write_stderr(m->message + "\n");
  }
  // The parent sees signal 6 and records a plain failure; the message, if there was one, reaches
  // it through stderr.
  std::abort();
}

}  // namespace zolt::test
