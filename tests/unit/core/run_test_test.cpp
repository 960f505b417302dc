/*
 * Follows a single test from its start to its result. calc_result() and
 * get_result_from_exit_code() are tried on chosen outcomes, then TestOutcome as the carrier
 * between threads, then whole runs through run_test() and PreparedTest. Runs on a thread share one
 * order: make a channel, start the test with its sender, take the result with recv_result(), and
 * call finish() on it before reading it. desc_with() supplies the descriptors, by default at
 * a.cpp:3:7, which is why that place shows up in expected messages.
 */
#include "core/run_test.hpp"

#include <zolt/test.hpp>

#include <atomic>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

namespace zolt::test::run_test_tests {

// The next result, whole, as the scheduler takes it.
std::optional<CompletedTest> recv_result(Receiver<TestOutcome>& rx) {
  // Nothing received is passed on as nullopt; otherwise take() turns the carried outcome back into
  // a CompletedTest.
  std::optional<TestOutcome> v = rx.recv();
  if (!v) return std::nullopt;
  return std::move(*v).take();
}

// An empty `path` leaves the descriptor without a source, and messages then end without the `at
// a.cpp:3:7` part.
TestDesc desc_with(ShouldPanic sp, std::string_view path = "a.cpp") {
  TestDesc d;
  d.name = TestName::static_name("t");
  d.source_path = path;
  d.start_line = 3;
  d.start_col = 7;
  d.should_panic = sp;
  return d;
}

// Stands for a panic whose message was built at run time. The tables use Static for a literal and
// Other for a value that isn't text, of which just the type's name is known.
PanicPayload owned(std::string s) { return {PanicPayload::Owned{std::move(s)}}; }

ZOLT_TEST(results_follow_the_panic_expectation) {
  const TestResult passed{TestResult::Passed{}};
  const TestResult failed{TestResult::Failed{}};
  auto with_message = [](std::string m) {
    return TestResult{TestResult::FailedWithMessage{std::move(m)}};
  };
  struct Case {
    ShouldPanic expectation;
    // nullopt means that the body returned without a panic.
    std::optional<PanicPayload> outcome;
    TestResult expected;
  };
  // `oo` is found inside both `boom` and `a foo`, so those rows pass. `x"y` is not in the panic's
  // text, and the message shows both strings escaped, so the newline in the panic stays visible as
  // `\n`. A payload that isn't text satisfies yes() but can't satisfy containing().
  const Case cases[] = {
      {ShouldPanic::no(), std::nullopt, passed},
      {ShouldPanic::no(), owned("boom"), failed},
      {ShouldPanic::yes(), owned("boom"), passed},
      {ShouldPanic::yes(), PanicPayload{PanicPayload::Other{"int"}}, passed},
      {ShouldPanic::containing("oo"), owned("boom"), passed},
      {ShouldPanic::containing("oo"),
       PanicPayload{PanicPayload::Static{"a foo"}}, passed},
      {ShouldPanic::containing("x\"y"), owned("b\noom"),
       with_message("panic did not contain expected string\n"
                    "      panic message: \"b\\noom\"\n"
                    " expected substring: \"x\\\"y\"")},
      {ShouldPanic::containing("x"), PanicPayload{PanicPayload::Other{"int"}},
       with_message("expected panic with string value,\n"
                    " found non-string value: `int`\n"
                    "     expected substring: \"x\"")},
      {ShouldPanic::yes(), std::nullopt,
       with_message("test did not panic as expected at a.cpp:3:7")},
      {ShouldPanic::containing("x"), std::nullopt,
       with_message("test did not panic as expected at a.cpp:3:7")},
  };
  for (const Case& c : cases) {
    // The rows have no label, so the pointer difference, counted from 1, tells which one failed.
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT(calc_result(desc_with(c.expectation), c.outcome, std::nullopt,
                            std::nullopt) == c.expected, row);
  }
  ZOLT_ASSERT(calc_result(desc_with(ShouldPanic::yes(), ""), std::nullopt,
                          std::nullopt, std::nullopt) ==
              with_message("test did not panic as expected"));
}

ZOLT_TEST(only_a_passing_test_can_exceed_its_time_limit) {
  TestTimeOptions limits;
  limits.error_on_excess = true;
  const TestDesc d = desc_with(ShouldPanic::no());
  const auto at = [](std::uint64_t ms) {
    return std::optional<TestExecTime>(Duration::from_millis(ms));
  };
  // The limit is inclusive: for this descriptor 100 ms fail and 99 ms pass.
  ZOLT_ASSERT(calc_result(d, std::nullopt, limits, at(100)) ==
              TestResult{TestResult::FailedTimeLimit{}});
  ZOLT_ASSERT(calc_result(d, std::nullopt, limits, at(99)) ==
              TestResult{TestResult::Passed{}});
  // A panic outranks the limit: the result stays Failed, not FailedTimeLimit, although 500 ms is
  // too long.
  ZOLT_ASSERT(calc_result(d, owned("x"), limits, at(500)) ==
              TestResult{TestResult::Failed{}});
  limits.error_on_excess = false;
  ZOLT_ASSERT(calc_result(d, std::nullopt, limits, at(500)) ==
              TestResult{TestResult::Passed{}});
  // The limit depends on the test type: for Unknown the edge lies at 120'000 ms, and 119'999 ms
  // still pass.
  TestDesc unknown = d;
  unknown.test_type = TestType::Unknown;
  limits.error_on_excess = true;
  ZOLT_ASSERT(calc_result(unknown, std::nullopt, limits, at(119'999)) ==
              TestResult{TestResult::Passed{}});
  ZOLT_ASSERT(calc_result(unknown, std::nullopt, limits, at(120'000)) ==
              TestResult{TestResult::FailedTimeLimit{}});
}

ZOLT_TEST(child_exit_statuses_map_to_results) {
  const TestDesc d = desc_with(ShouldPanic::no());
  const auto judge = [&](ExitStatus s) {
    return get_result_from_exit_code(d, s, std::nullopt, std::nullopt);
  };
  // A child reports a pass with code 50. Code 0 counts as a failure, so a body that ends the
  // process early with exit(0) isn't taken for a pass.
  ZOLT_ASSERT(judge({ExitStatus::Code{50}}) == TestResult{TestResult::Passed{}});
  ZOLT_ASSERT(judge({ExitStatus::Code{0}}) ==
              TestResult{TestResult::FailedWithMessage{
                  "got unexpected return code 0"}});
  // Signal 6, SIGABRT on POSIX systems, gives a plain Failed, while signal 11 is named in the
  // message.
  ZOLT_ASSERT(judge({ExitStatus::Signal{6}}) ==
              TestResult{TestResult::Failed{}});
  ZOLT_ASSERT(judge({ExitStatus::Signal{11}}) ==
              TestResult{TestResult::FailedWithMessage{
                  "child process exited with signal 11"}});
}

// A result crosses to the scheduler as it was sent, whether it goes in
// a few words (a plain pass) or whole.
ZOLT_TEST(results_cross_to_the_scheduler_unchanged) {
  const auto plain = [] {
    return CompletedTest{TestId{3}, TestDesc{}, TestResult{TestResult::Passed{}},
                         Duration::from_nanos(1500), {}};
  };
  struct Row {
    const char* what;
    // Has to make the same change each time, since it is applied to two objects that are then
    // compared.
    std::function<void(CompletedTest&)> change;
  };
  // The first row is the plain pass. The others change some part that must not be lost on the way,
  // even the absence of a time.
  const Row rows[] = {
      {"a plain pass", [](CompletedTest&) {}},
      {"a pass without a time", [](CompletedTest& c) { c.exec_time.reset(); }},
      {"a pass that printed", [](CompletedTest& c) { c.stdout = {'h', 'i'}; }},
      {"a pass with its descriptor",
       [](CompletedTest& c) { c.desc = desc_with(ShouldPanic::no()); }},
      {"a pass after failed attempts",
       [](CompletedTest& c) {
         c.retried.push_back(FailedAttempt{
             FailureDetail{FailureKind::Crash, "m", "r"}, Duration{}, {'o'}});
       }},
      {"a failure",
       [](CompletedTest& c) {
         c.result = TestResult{TestResult::FailedWithMessage{"no"}};
         c.failure = FailureDetail{FailureKind::Assertion, "no", "a.cpp: no"};
       }},
      {"a skip", [](CompletedTest& c) { c.result = TestResult{TestResult::Ignored{}}; }},
  };
  for (const Row& row : rows) {
    CompletedTest sent = plain();
    row.change(sent);
    // `sent` is moved away below, so the expected values come from a second object with the same
    // change.
    CompletedTest copy = plain();
    row.change(copy);
    const CompletedTest got = TestOutcome(std::move(sent)).take();
    ZOLT_ASSERT_EQ(got.id.value, copy.id.value, row.what);
    ZOLT_ASSERT(got.desc == copy.desc, row.what);
    ZOLT_ASSERT(got.result == copy.result, row.what);
    ZOLT_ASSERT(got.exec_time == copy.exec_time, row.what);
    ZOLT_ASSERT(got.stdout == copy.stdout, row.what);
    ZOLT_ASSERT(got.failure == copy.failure, row.what);
    ZOLT_ASSERT(got.retried == copy.retried, row.what);
  }
  // As a test's thread sends them, without a descriptor to look at.
  CompletedTest failed = plain();
  failed.result = TestResult{TestResult::Failed{}};
  // The descriptor isn't compared here; the results, the pass's time and the failure's id must
  // still arrive.
  const CompletedTest pass = TestOutcome::without_desc(plain()).take();
  const CompletedTest fail = TestOutcome::without_desc(std::move(failed)).take();
  ZOLT_ASSERT(pass.result == TestResult{TestResult::Passed{}});
  ZOLT_ASSERT(pass.exec_time == plain().exec_time);
  ZOLT_ASSERT(fail.result == TestResult{TestResult::Failed{}});
  ZOLT_ASSERT_EQ(fail.id.value, 3u);
}

ZOLT_TEST(ignored_tests_are_answered_without_a_thread) {
  auto [tx, rx] = channel<TestOutcome>();
  // The body panics, so running it in spite of `ignore` would give a failure instead of Ignored.
  TestDescAndFn t{desc_with(ShouldPanic::no()),
                  TestFn{TestFn::StaticTest{[] { panic("must not run"); }}}};
  t.desc.ignore = true;
  TestOpts opts;
  auto started = run_test(opts, false, TestId{4}, std::move(t),
                          ExecutionMode::InProcess, tx);
  // With no thread, the result has to come from run_test() itself, and there is nothing to call
  // finish() for.
  ZOLT_ASSERT(!started.thread.has_value());
  auto done = recv_result(rx);
  ZOLT_ASSERT(done.has_value());
  ZOLT_ASSERT_EQ(done->id.value, 4u);
  ZOLT_ASSERT(done->result == TestResult{TestResult::Ignored{}});
  ZOLT_ASSERT(done->stdout.empty());
  ZOLT_ASSERT(!done->exec_time.has_value());
}

ZOLT_TEST(a_test_runs_on_a_named_thread_with_its_output_captured) {
  auto [tx, rx] = channel<TestOutcome>();
  TestDescAndFn t{desc_with(ShouldPanic::no()),
                  TestFn{TestFn::DynamicTest{[] {
                    // There are two kinds of output to capture: text written to std::cout, and the
                    // report of the exception that ends the body.
                    std::cout << "thread " << current_thread_name() << '\n';
                    throw std::runtime_error("stop");
                  }}}};
  TestOpts opts;
  opts.time_options = TestTimeOptions{};
  auto started = run_test(opts, false, TestId{1}, std::move(t),
                          ExecutionMode::InProcess, tx);
  ZOLT_ASSERT(started.thread.has_value());
  auto done = recv_result(rx);
  // Has to come before the descriptor is read, because the name checked next is back in the result
  // after this call.
  started.finish(*done);
  ZOLT_ASSERT_EQ(done->desc.name.as_slice(), "t", "the descriptor comes back");
  ZOLT_ASSERT(done->result == TestResult{TestResult::Failed{}});
  ZOLT_ASSERT(done->exec_time.has_value(), "time options measure the time");
  const std::string out(done->stdout.begin(), done->stdout.end());
  // What stands between the parentheses is not checked. The exception brings no place of its own,
  // so the report gives the descriptor's, a.cpp:3:7.
  ZOLT_ASSERT(out.starts_with("thread t\n\nthread 't' ("), out);
  ZOLT_ASSERT(out.find(") panicked at a.cpp:3:7:\nstd::runtime_error: stop\n") !=
                  std::string::npos,
              out);
}

ZOLT_TEST(a_failed_test_says_how_it_failed_and_where_and_every_test_its_time) {
  struct Row {
    const char* what;
    void (*body)();
    ShouldPanic should_panic;
    std::optional<FailureDetail> failure;  // nullopt: none, or not a Failed
  };
  const Row rows[] = {
      {"a panic: its first line, and all of it at its place",
       [] { panic_at("boom\nmore", Location{"b.cpp", 9, 5}); },
       ShouldPanic::no(),
       FailureDetail{FailureKind::Assertion, "boom", "b.cpp:9:5: boom\nmore"}},
      {"an exception, at the test's declaration",
       [] { throw std::runtime_error("stop"); }, ShouldPanic::no(),
       FailureDetail{FailureKind::Exception, "std::runtime_error: stop",
                     "a.cpp:3:7: std::runtime_error: stop"}},
      {"checks, at the first one's place",
       [] {
         // A failed check doesn't end the body, so the second one runs as well and the message
         // counts both.
         ZOLT_CHECK_EQ(1, 2);
         ZOLT_CHECK(false);
       },
       ShouldPanic::no(),
       FailureDetail{FailureKind::Assertion, "2 checks failed", ""}},
      {"a missing expected panic says so in its message", [] {},
       ShouldPanic::yes(), std::nullopt},
      {"a pass", [] {}, ShouldPanic::no(), std::nullopt},
  };
  for (const Row& row : rows) {
    auto [tx, rx] = channel<TestOutcome>();
    TestDescAndFn t{desc_with(row.should_panic),
                    TestFn{TestFn::DynamicTest{row.body}}};
    // No time options: the time is measured all the same, for reports.
    auto started = run_test(TestOpts{}, false, TestId{1}, std::move(t),
                            ExecutionMode::InProcess, tx);
    auto done = recv_result(rx);
    started.finish(*done);
    ZOLT_ASSERT(done->exec_time.has_value(), row.what);
    // Comparing presence first proves that a passing row has no detail, and that the reads below
    // have one to look at.
    ZOLT_ASSERT_EQ(done->failure.has_value(), row.failure.has_value(),
                   row.what);
    if (!row.failure) continue;
    ZOLT_ASSERT(done->failure->kind == row.failure->kind, row.what);
    ZOLT_ASSERT_EQ(done->failure->message, row.failure->message, row.what);
    // An empty expected report marks the row whose real one holds places in this file, which move
    // with edits. So just its shape is checked: a place, the count of failed checks, then a
    // further line that begins with a path.
    if (row.failure->report.empty()) {
      // Checks: the report lists each with its own place.
      const std::string& report = done->failure->report;
      ZOLT_ASSERT(report.starts_with("tests/unit/core/run_test_test.cpp:") &&
                      report.find(": 2 checks failed\ntests/") !=
                          std::string::npos,
                  report);
    } else {
      ZOLT_ASSERT_EQ(done->failure->report, row.failure->report, row.what);
    }
  }
}

ZOLT_TEST(failure_details_say_what_a_result_says_when_nothing_more_is_known) {
  CompletedTest t{TestId{0}, TestDesc{},
                  TestResult{TestResult::FailedWithMessage{
                      "panic did not contain expected string\n  more"}},
                  std::nullopt, {}};
  // With no detail carried, the message is the first line of the result's text and the report is
  // all of it. The kind follows from the result.
  ZOLT_ASSERT(failure_detail(t) ==
              (FailureDetail{FailureKind::Assertion,
                             "panic did not contain expected string",
                             "panic did not contain expected string\n  more"}));
  t.result = TestResult{TestResult::FailedTimeLimit{}};
  ZOLT_ASSERT(failure_detail(t) ==
              (FailureDetail{FailureKind::Timeout, "time limit exceeded",
                             "time limit exceeded"}));
  // The result is still FailedTimeLimit, which by itself gives Timeout, so a Crash can only come
  // from the carried detail.
  t.failure = FailureDetail{FailureKind::Crash, "crashed: x", "crashed: x"};
  ZOLT_ASSERT(failure_detail(t) == *t.failure, "what the test carries wins");
  // The first entry spells out std::pair to fix the element type; the bare braces after it convert
  // to that.
  for (const auto& [kind, name] :
       {std::pair{FailureKind::Assertion, "assertion"},
        {FailureKind::Exception, "exception"}, {FailureKind::Crash, "crash"},
        {FailureKind::Exit, "exit"}, {FailureKind::Timeout, "timeout"},
        {FailureKind::Stopped, "stopped"}}) {
    ZOLT_ASSERT_EQ(failure_kind_name(kind), std::string_view(name));
  }
}

ZOLT_TEST(a_prepared_test_waits_for_its_start_on_its_own_thread) {
  auto [tx, rx] = channel<TestOutcome>();
  // Written on the test's thread and read on this one, hence atomic.
  std::atomic<bool> ran{false};
  TestDescAndFn t{desc_with(ShouldPanic::no()),
                  TestFn{TestFn::DynamicTest{[&ran] {
                    ran = true;
                    std::cout << "on " << current_thread_name() << '\n';
                  }}}};
  const TestOpts opts;
  // Takes all that the run needs, id and sender included, so start() has no arguments and desc()
  // can be read beforehand.
  PreparedTest prepared(opts, false, TestId{2}, std::move(t),
                        ExecutionMode::InProcess, tx);
  ZOLT_ASSERT_EQ(prepared.desc().name.as_slice(), "t");
  // The thread exists; give it every chance to run early.
  for (int i = 0; i < 20; ++i) std::this_thread::yield();
  ZOLT_ASSERT(!ran.load(), "nothing runs before start()");

  StartedTest started = prepared.start();
  ZOLT_ASSERT(started.thread.has_value());
  auto done = recv_result(rx);
  started.finish(*done);
  // Read after the result has arrived, by which time the body has run.
  ZOLT_ASSERT(ran.load());
  ZOLT_ASSERT_EQ(done->id.value, 2u);
  ZOLT_ASSERT(done->result == TestResult{TestResult::Passed{}});
  ZOLT_ASSERT_EQ(std::string(done->stdout.begin(), done->stdout.end()),
                 "on t\n");
}

ZOLT_TEST(a_prepared_test_never_started_ends_without_running) {
  auto [tx, rx] = channel<TestOutcome>();
  std::atomic<int> runs{0};
  const TestOpts opts;
  // Both kinds are dropped, because an ignored test that is never started must not send its
  // Ignored result either.
  for (bool ignored : {false, true}) {
    TestDescAndFn t{desc_with(ShouldPanic::no()),
                    TestFn{TestFn::DynamicTest{[&runs] { ++runs; }}}};
    t.desc.ignore = ignored;
    // Goes out of scope unstarted at the end of each pass; that destruction is what is being
    // tested.
    PreparedTest dropped(opts, false, TestId{0}, std::move(t),
                         ExecutionMode::InProcess, tx);
  }
  ZOLT_ASSERT_EQ(runs.load(), 0);
  // The dropped tests sent nothing: the next result is this test's.
  TestDescAndFn marker{desc_with(ShouldPanic::no()),
                       TestFn{TestFn::StaticTest{[] {}}}};
  // The PreparedTest is a temporary and is gone after this statement; the StartedTest carries on
  // without it.
  StartedTest started = PreparedTest(opts, false, TestId{9}, std::move(marker),
                                     ExecutionMode::InProcess, tx)
                            .start();
  auto done = recv_result(rx);
  started.finish(*done);
  // A result from a dropped test would carry id 0 and be received first, so 9 proves that none was
  // queued.
  ZOLT_ASSERT_EQ(done->id.value, 9u);
}

ZOLT_TEST(dynamic_tests_cannot_run_in_a_child_process,
          zolt::test::should_panic("Cannot run dynamic test fn out-of-process")) {
  // Nothing is checked after run_test(): the test passes through the expected panic, and a normal
  // return would fail it.
  auto [tx, rx] = channel<TestOutcome>();
  TestDescAndFn t{desc_with(ShouldPanic::no()),
                  TestFn{TestFn::DynamicTest{[] {}}}};
  (void)run_test(TestOpts{}, false, TestId{0}, std::move(t),
                 ExecutionMode::ChildProcess, tx);
}

}  // namespace zolt::test::run_test_tests
