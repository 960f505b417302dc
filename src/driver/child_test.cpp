// The per-test child: a process the scheduler started to run one test
// (tests built to abort on a panic, Options::panic_abort). The parent tells
// it which test in __ZOLT_TEST_INVOKE; the child runs it on its main thread
// and answers with its exit status alone: CHILD_PASSED (50), CHILD_SKIPPED
// with the reason on CHILD_NOTE_FD, or an abort after the failure's message
// on standard error.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "core/fixture.hpp"
#include "core/run_test.hpp"
#include "core/test_context.hpp"
#include "driver/lib.hpp"
#include "platform/env.hpp"
#include "platform/io.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "zolt/test/main.hpp"

namespace zolt::test {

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
  // The child ends without exit(): what its tests shared goes now.
  tear_down_shared();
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
