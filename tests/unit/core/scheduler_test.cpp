/*
 * Drives the scheduler with small made-up suites and checks the exact stream of events it sends
 * back. The helpers build tests and benchmarks, a Recorder turns each event into a short line, and
 * run() returns those lines for comparison with an expected list. With one thread the whole list
 * is compared. With more threads the checks keep to what is certain: counts, each test's own
 * order, or a sorted part. Where timing matters, a Gate holds tests until the event they wait for
 * has come. Plain test functions cannot capture, so some count their calls in globals that a test
 * must reset before it runs them.
 */
#include "core/scheduler.hpp"

#include <zolt/test.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace zolt::test::scheduler_tests {

// Makes a test from a plain function pointer. The function cannot capture, so whatever it needs to
// remember between calls has to live outside it.
TestDescAndFn make(std::string name, void (*fn)(), bool ignore = false) {
  TestDesc d;
  d.name = TestName::dynamic_name(std::move(name));
  d.ignore = ignore;
  return {std::move(d), TestFn{TestFn::StaticTest{fn}}};
}

// Makes a test from a closure, for bodies that hold a gate or count into a local. The function is
// moved in, so the test owns it and its captures.
TestDescAndFn make_dynamic(std::string name, detail::UniqueFunction<void()> fn) {
  TestDesc d;
  d.name = TestName::dynamic_name(std::move(name));
  return {std::move(d), TestFn{TestFn::DynamicTest{std::move(fn)}}};
}

// run_tests with a warning time short enough for a test to wait for.
IoResult<> run_tests_warning_after(const TestOpts& opts, TestList tests,
                                   const EventCallback& callback,
                                   Duration warning_time) {
  // One sink serves both steps, so events sent while the run is prepared and events sent while it
  // executes reach the callback as a single stream.
  CallbackSink sink(callback);
  auto prepared = prepare_run(opts, std::move(tests), sink);
  if (!prepared) return Err{std::move(prepared).error()};
  // This refers into prepared, which must therefore stay alive until execute_run returns. The
  // parts are moved out of it; the concurrency is a separate member and is still readable.
  PreparedRun& run = prepared.value();
  return execute_run(opts, std::move(run.parts), run.concurrency, sink,
                     warning_time);
}

// Tests wait at a gate until the test that runs them opens it, so that what
// is running when is decided by events, not by how fast the machine is.
class Gate {
 public:
  // The flag is set under the mutex and the waiters are woken after it is released. A gate stays
  // open once opened: later passers go straight through, and opening it twice does no harm.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Waits for the gate; a test that forgets to open it fails, not hangs.
  void pass() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait and again after each wake-up, so an early
    // open() is not missed and a spurious wake-up does not let a test through. The result is false
    // when the gate is still shut after 30 seconds.
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; })) {
      panic("the gate never opened");
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The benchmark body is empty: the scheduler tests look at when a benchmark is run and reported,
// not at what it measures.
TestDescAndFn make_bench(std::string name) {
  TestDesc d;
  d.name = TestName::dynamic_name(std::move(name));
  return {std::move(d), TestFn{TestFn::StaticBench{[](Bencher&) {}}}};
}

// Records each event as one short line.
struct Recorder {
  std::vector<std::string> events;
  IoResult<> operator()(TestEvent e) {
    // There is no catch-all case here, so a kind of event without a handler does not compile and
    // cannot go unrecorded.
    std::visit(
        Overloaded{
            [&](TestEvent::Filtered& f) {
              events.push_back("filtered " + std::to_string(f.count));
            },
            [&](TestEvent::FilteredOut& f) {
              events.push_back("out " + std::to_string(f.count));
            },
            [&](TestEvent::Wait& w) {
              std::string text = "wait " + std::string(w.desc.name.as_slice());
              // A first attempt gives just "wait flaky". A later one adds its number and the
              // message of the attempt that failed before it, as in "wait flaky again 2 after not
              // yet 1". The failed attempt is held by a pointer that is checked for null first;
              // without one the message becomes "?".
              if (w.attempt > 1) {
                text += " again " + std::to_string(w.attempt) + " after " +
                        (w.failed != nullptr ? w.failed->failure.message
                                             : std::string("?"));
              }
              events.push_back(text);
            },
            [&](TestEvent::Round& r) {
              std::string text = "round " + std::to_string(r.round) + " of " +
                                 std::to_string(r.rounds);
              // The seed is written just when the round carries one, so unshuffled rounds read
              // "round 1 of 3" with nothing after.
              if (r.shuffle_seed) {
                text += " seed " + std::to_string(*r.shuffle_seed);
              }
              events.push_back(text);
            },
            [&](TestEvent::Timeout& t) {
              events.push_back("timeout " +
                               std::string(t.desc.name.as_slice()));
            },
            [&](TestEvent::Completed& c) {
              // The three named results get their own word and the generic case turns all others
              // into "failed". Every branch returns a const char*, since std::visit needs one
              // common return type.
              std::string r = std::visit(
                  Overloaded{[](TestResult::Passed&) { return "ok"; },
                             [](TestResult::Ignored&) { return "ignored"; },
                             [](TestResult::Bench&) { return "bench"; },
                             [](auto&) { return "failed"; }},
                  c.test.result.value);
              std::string text =
                  "done " + std::string(c.test.desc.name.as_slice()) + " " + r;
              // Counts the earlier attempts, not the one being reported: a test that failed three
              // times in a row reads "done b failed after 2 failed".
              if (!c.test.retried.empty()) {
                text += " after " + std::to_string(c.test.retried.size()) +
                        " failed";
              }
              events.push_back(text);
            },
        },
        e.value);
    return {};
  }
};

std::vector<std::string> run(TestOpts opts, std::vector<TestDescAndFn> tests) {
  Recorder rec;
  // The lambda refers to rec, so the lines land in the object whose list is returned below.
  auto r = run_tests(opts, TestList{std::move(tests), true},
                     [&](TestEvent e) { return rec(std::move(e)); });
  // Checks that the run itself went through. A failing test does not make it an error: suites with
  // failing tests pass this line too and show the failure in their events.
  ZOLT_ASSERT(static_cast<bool>(r));
  return rec.events;
}

void pass() {}
// The message matters: it comes back in the retry lines, as in "wait b again 2 after no".
void fail() { panic("no"); }

// Of four tests one is skipped by name, which gives "out 1", and three remain, which gives
// "filtered 3". The ignored c is among those three and still gets its wait line before it
// completes as ignored. The failure of b does not keep c from being reported.
ZOLT_TEST(serial_runs_report_each_test_between_wait_and_completion) {
  TestOpts opts;
  opts.test_threads = 1;
  opts.skip = {"skipped"};
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("a", pass));
  tests.push_back(make("skipped", pass));
  tests.push_back(make("b", fail));
  tests.push_back(make("c", pass, true));
  const std::vector<std::string> expected = {
      "out 1",    "filtered 3", "wait a", "done a ok", "wait b",
      "done b failed", "wait c", "done c ignored"};
  ZOLT_ASSERT(run(opts, std::move(tests)) == expected);
}

// With one thread, a starts alone and fails, so there is one wait line. With two, p0 starts beside
// it and is held at the gate, so there are two. The other passing tests are there to show up as
// extra wait lines if the run went on starting tests.
ZOLT_TEST(fail_fast_stops_after_the_first_failure) {
  for (std::uint64_t threads : {1u, 2u}) {
    TestOpts opts;
    opts.test_threads = threads;
    opts.fail_fast = true;
    // The passing tests cannot finish before the run has stopped.
    auto gate = std::make_shared<Gate>();
    std::vector<TestDescAndFn> tests;
    tests.push_back(make("a", fail));
    for (int i = 0; i < 5; ++i) {
      tests.push_back(make_dynamic("p" + std::to_string(i),
                                   [gate] { gate->pass(); }));
    }
    const auto events = run(opts, std::move(tests));
    // With two threads, run() has come back while p0 is still held, so the gate is opened here to
    // let it finish. Each closure shares ownership of the gate, which keeps it alive even if p0
    // leaves after this iteration has ended.
    gate->open();
    ZOLT_ASSERT_EQ(events.back(), "done a failed");
    // Only the first fill of tests started.
    const auto waits = std::count_if(events.begin(), events.end(), [](auto& e) {
      return e.starts_with("wait ");
    });
    ZOLT_ASSERT_EQ(static_cast<std::uint64_t>(waits), threads);
  }
}

// With four threads the order of events is open, so this counts them: 50 starts and 50 passes show
// that no test was lost or run twice. A bool adds 1 or 0 to the counts.
ZOLT_TEST(parallel_runs_complete_every_test) {
  TestOpts opts;
  opts.test_threads = 4;
  std::vector<TestDescAndFn> tests;
  for (int i = 0; i < 50; ++i) tests.push_back(make("t" + std::to_string(i), pass));
  const auto events = run(opts, std::move(tests));
  int waits = 0, done = 0;
  for (const auto& e : events) {
    waits += e.starts_with("wait ");
    done += e.starts_with("done ") && e.ends_with(" ok");
  }
  ZOLT_ASSERT_EQ(waits, 50);
  ZOLT_ASSERT_EQ(done, 50);
}

// The test b would fail if it were called, so "done b ignored" shows that it was not. The
// benchmark stands first in the list yet is reported last, and "filtered 2" counts both.
ZOLT_TEST(bench_runs_ignore_tests_and_measure_benchmarks_last) {
  TestOpts opts;
  opts.test_threads = 2;
  opts.run_benchmarks = true;
  opts.run_tests = false;
  std::vector<TestDescAndFn> tests;
  tests.push_back(make_bench("a_bench"));
  tests.push_back(make("b", fail));
  const std::vector<std::string> expected = {
      "out 0", "filtered 2", "wait b", "done b ignored", "wait a_bench",
      "done a_bench bench"};
  ZOLT_ASSERT(run(opts, std::move(tests)) == expected);
}

void sleep_200ms() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// Tests a and b fill both threads and are held at the gate, so c cannot start before both timeouts
// have been reported. That is what fixes the first six events.
ZOLT_TEST(long_running_tests_are_reported_once_in_start_order) {
  TestOpts opts;
  opts.test_threads = 2;
  // a and b run until both have been reported.
  auto gate = std::make_shared<Gate>();
  std::vector<TestDescAndFn> tests;
  tests.push_back(make_dynamic("a", [gate] { gate->pass(); }));
  tests.push_back(make_dynamic("b", [gate] { gate->pass(); }));
  tests.push_back(make("c", pass));
  Recorder rec;
  auto r = run_tests_warning_after(
      opts, TestList{std::move(tests), true},
      [&](TestEvent e) {
        auto result = rec(std::move(e));
        // The event has been recorded just before, so back() is the current one. Opening at
        // "timeout a" would let a test finish before b had been reported.
        if (rec.events.back() == "timeout b") gate->open();
        return result;
      },
      Duration::from_millis(50));
  // Releases tests that may still be waiting if the run ended without reaching "timeout b". After
  // a normal run the gate is open already and this changes nothing.
  gate->open();
  ZOLT_ASSERT(static_cast<bool>(r));
  const std::vector<std::string> head = {"out 0", "filtered 3", "wait a",
                                         "wait b", "timeout a", "timeout b"};
  std::string seen;
  for (const std::string& e : rec.events) seen += e + "; ";
  // Compares the first six events and no more: once the gate is open, the three tests can finish
  // in more than one order.
  ZOLT_ASSERT(std::equal(head.begin(), head.end(), rec.events.begin()),
              "both timeouts come at the first wake-up, in start order: " +
                  seen);
  for (const char* name : {"timeout a", "timeout b"}) {
    ZOLT_ASSERT_EQ(std::count(rec.events.begin(), rec.events.end(), name), 1,
                   name);
  }
}

// The test sleeps 200 ms against a warning time of 10 ms, so it is overdue by a wide margin. The
// complete expected list still has no timeout line between its start and its completion.
ZOLT_TEST(serial_runs_never_report_timeouts) {
  TestOpts opts;
  opts.test_threads = 1;
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("a", sleep_200ms));
  Recorder rec;
  auto r = run_tests_warning_after(
      opts, TestList{std::move(tests), true},
      [&](TestEvent e) { return rec(std::move(e)); },
      Duration::from_millis(10));
  ZOLT_ASSERT(static_cast<bool>(r));
  const std::vector<std::string> expected = {"out 0", "filtered 1", "wait a",
                                             "done a ok"};
  ZOLT_ASSERT(rec.events == expected);
}

ZOLT_TEST(a_callback_error_stops_the_run) {
  TestOpts opts;
  opts.test_threads = 1;
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("a", pass));
  tests.push_back(make("b", pass));
  int calls = 0;
  // The callback accepts the two filter events and refuses the first wait. That makes three calls:
  // nothing is sent for the completion of a or for b, and the callback's own error is what the run
  // returns.
  auto r = run_tests(opts, TestList{std::move(tests), true}, [&](TestEvent e) {
    ++calls;
    if (std::holds_alternative<TestEvent::Wait>(e.value)) {
      return IoResult<>(Err{IoError::with_message(std::errc::io_error, "x")});
    }
    return IoResult<>();
  });
  ZOLT_ASSERT(!r);
  ZOLT_ASSERT_EQ(r.error().message, "x");
  ZOLT_ASSERT_EQ(calls, 3);
}

// Runs a list with some entries marked to be left out, then checks that the events name the right
// tests and that the list still has all its names, those of the skipped entries included.
ZOLT_TEST(kept_runs_leave_out_marked_tests_and_keep_the_names) {
  for (std::uint64_t threads : {1u, 2u}) {
    TestOpts opts;
    opts.run_benchmarks = true;
    // Names past the small-string size live on the heap; short ones inside
    // the list's entries: the tests' views must see both.
    const std::vector<std::string> names = {
        "a", "a_name_long_enough_to_live_on_the_heap", "c", "dd", "e_bench",
        "f_bench_with_a_name_long_enough_for_the_heap"};
    FilteredTests parts;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].find("bench") != std::string::npos) {
        // The helper is used for its descriptor; the function is passed separately, because the
        // list takes the two as separate arguments.
        parts.add_bench(make_bench(names[i]).desc,
                        TestFn{TestFn::StaticBench{[](Bencher&) {}}});
      } else {
        parts.add_test(make(names[i], pass).desc,
                       TestFn{TestFn::StaticTest{pass}});
      }
    }
    KeptRun kept;
    // One flag for each name above, in the same order. The true ones leave out "a", "c" and
    // "e_bench", so one long and one short test name and one long benchmark name remain.
    kept.skip = {true, false, true, false, true, false};
    Recorder rec;
    const EventCallback callback = [&](TestEvent e) {
      return rec(std::move(e));
    };
    CallbackSink sink(callback);
    ZOLT_ASSERT(static_cast<bool>(
        execute_kept_run(opts, parts, kept, threads, sink)));
    const std::string long_test = names[1], long_bench = names[5];
    std::vector<std::string> expected = {
        "wait " + long_test, "done " + long_test + " ok", "wait dd",
        "done dd ok", "wait " + long_bench, "done " + long_bench + " bench"};
    std::vector<std::string> events = rec.events;
    ZOLT_ASSERT_EQ(events.size(), expected.size());
    // The two tests left give four events, which may interleave, so these are sorted on both
    // sides. The last two belong to the benchmark, which starts after the tests are done, and they
    // are compared in place.
    if (threads > 1) {
      // Two tests at once: only the benchmark's place is certain.
      std::sort(events.begin(), events.begin() + 4);
      std::sort(expected.begin(), expected.begin() + 4);
    }
    ZOLT_ASSERT(events == expected);
    // The list keeps every name.
    std::vector<std::string> kept_names;
    for (const auto* list : {&parts.tests, &parts.benches}) {
      for (const auto& [id, t] : *list) {
        kept_names.emplace_back(t.desc.name.as_slice());
      }
    }
    // Tests and benchmarks sit in two lists, so both sides are sorted to compare the names as a
    // set, whatever order they are stored in.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(kept_names.begin(), kept_names.end());
    ZOLT_ASSERT(kept_names == sorted);
  }
}

// A kept run reads its list and leaves it shared with the process it was
// copied from, unless a test's function must go when the test has run: one
// made at run time whose destructor does something.
ZOLT_TEST(kept_runs_call_functions_in_the_list_unless_destroying_them_does_something) {
  int calls = 0;
  auto counted = std::make_shared<int>(0);
  // A weak pointer does not keep the counter alive. Once the closure below has taken over the one
  // owner, watched expires exactly when that closure is destroyed.
  std::weak_ptr<int> watched = counted;
  FilteredTests parts;
  parts.add_test(make("static", pass).desc, TestFn{TestFn::StaticTest{pass}});
  // The closure captures a reference and nothing else, so destroying it does nothing. It can be
  // called where it lies, and the list stays unwritten.
  parts.add_test(make("plain", pass).desc,
                 TestFn{TestFn::DynamicTest{[&calls] { ++calls; }}});
  TestOpts opts;
  ZOLT_ASSERT(!kept_run_writes_list(opts, destroys_trivially(parts)));
  ZOLT_ASSERT(destroys_trivially(parts));
  parts.add_test(make("owning", pass).desc,
                 TestFn{TestFn::DynamicTest{
                     [c = std::move(counted)] { ++*c; }}});
  ZOLT_ASSERT(kept_run_writes_list(opts, destroys_trivially(parts)));
  ZOLT_ASSERT(!destroys_trivially(parts));
  // Run again, a test's function stays in the list whatever it holds.
  TestOpts again;
  // The same list gives the opposite answer here: the owning closure is still in it, but with two
  // rounds its function is needed again and must not be taken out.
  again.repeat.rounds = 2;
  ZOLT_ASSERT(!kept_run_writes_list(again, destroys_trivially(parts)));
  ZOLT_ASSERT(!destroys_trivially(parts));

  for (std::uint64_t threads : {1u, 2u}) {
    KeptRun kept;
    const EventCallback ignore = [](TestEvent) -> IoResult<> { return {}; };
    CallbackSink sink(ignore);
    ZOLT_ASSERT(static_cast<bool>(
        execute_kept_run(opts, parts, kept, threads, sink)));
    const auto& plain =
        std::get<TestFn::DynamicTest>(parts.tests[1].second.function.value);
    ZOLT_ASSERT(static_cast<bool>(plain.fn), "called where it is");
    // Both passes use the same list and the same counter, so calls is the number of runs so far: 1
    // after the pass with one thread, 2 after the pass with two.
    ZOLT_ASSERT_EQ(calls, static_cast<int>(threads));
    // Entry 2 is the owning test. It is dynamic in the first pass and gets replaced at the end of
    // this block, so in the second pass get_if gives null and the block is passed over.
    if (const auto* owning = std::get_if<TestFn::DynamicTest>(
            &parts.tests[2].second.function.value)) {
      ZOLT_ASSERT(!owning->fn, "taken out of the list");
      // Destroyed once its test ran, not at the end of the process.
      ZOLT_ASSERT(watched.expired());
      // Taken, it is not there to run again.
      parts.tests[2].second.function = TestFn{TestFn::StaticTest{pass}};
    }
  }
}

// Fails until its third call in this process.
int third_time_calls = 0;
// Panics with "not yet 1" and "not yet 2", then passes. The number in the message lets the
// expected lines show which attempt a retry follows.
void passes_the_third_time() {
  if (++third_time_calls < 3) panic("not yet " + std::to_string(third_time_calls));
}

// Two retries allow three attempts, enough for flaky to pass on its third. One retry allows two,
// so it fails. The test b fails each time, which shows that running out of attempts gives one
// completion and not one for each attempt.
ZOLT_TEST(retries_run_a_failed_test_again_and_report_it_once_with_its_attempts) {
  for (std::uint64_t threads : {1u, 2u}) {
    struct Row {
      std::uint32_t retries;
      std::vector<std::string> expected;
    };
    const Row rows[] = {
        {2,
         {"out 0", "filtered 3", "wait a", "done a ok", "wait flaky",
          "wait flaky again 2 after not yet 1",
          "wait flaky again 3 after not yet 2", "done flaky ok after 2 failed",
          "wait b", "wait b again 2 after no", "wait b again 3 after no",
          "done b failed after 2 failed"}},
        // Too few attempts: the test fails with the attempts it had.
        {1,
         {"out 0", "filtered 3", "wait a", "done a ok", "wait flaky",
          "wait flaky again 2 after not yet 1",
          "done flaky failed after 1 failed", "wait b",
          "wait b again 2 after no", "done b failed after 1 failed"}},
    };
    for (const Row& row : rows) {
      // The counter outlives a row. Without this reset, flaky would pass at its first attempt in
      // the next one.
      third_time_calls = 0;
      TestOpts opts;
      opts.test_threads = threads;
      opts.repeat.retries = row.retries;
      std::vector<TestDescAndFn> tests;
      tests.push_back(make("a", pass));
      tests.push_back(make("flaky", passes_the_third_time));
      tests.push_back(make("b", fail));
      std::vector<std::string> events = run(opts, std::move(tests));
      std::vector<std::string> expected = row.expected;
      if (threads > 1) {
        // Tests run side by side: each test's own events keep their order.
        for (const char* name : {"a", "flaky", "b"}) {
          const auto mine = [&](const std::vector<std::string>& all) {
            std::vector<std::string> out;
            for (const std::string& e : all) {
              // A name must be followed by a space or end the line, so that one test's lines are
              // not taken for those of a test whose name merely starts the same.
              if (e.starts_with(std::string("wait ") + name + " ") ||
                  e == std::string("wait ") + name ||
                  e.starts_with(std::string("done ") + name + " ")) {
                out.push_back(e);
              }
            }
            return out;
          };
          ZOLT_ASSERT(mine(events) == mine(expected), name);
        }
        // The filter above drops the lines that belong to no test, so the total is compared as
        // well to catch extra or absent events.
        ZOLT_ASSERT_EQ(events.size(), expected.size());
        continue;
      }
      ZOLT_ASSERT(events == expected,
                  "retries " + std::to_string(row.retries));
    }
  }
}

// The function has to stay callable after its first round, so it may not be moved out or destroyed
// when the test has run once. The filter lines come once, ahead of the first round.
ZOLT_TEST(a_test_made_at_run_time_runs_in_every_round) {
  int calls = 0;
  TestOpts opts;
  opts.test_threads = 1;
  opts.repeat.rounds = 3;
  std::vector<TestDescAndFn> tests;
  tests.push_back(make_dynamic("counts", [&calls] { ++calls; }));
  const std::vector<std::string> expected = {
      "out 0",         "filtered 1",   "round 1 of 3", "wait counts",
      "done counts ok", "round 2 of 3", "wait counts",  "done counts ok",
      "round 3 of 3",  "wait counts",  "done counts ok"};
  ZOLT_ASSERT(run(opts, std::move(tests)) == expected);
  ZOLT_ASSERT_EQ(calls, 3);
}

// Fails on its second call in this process.
int second_time_calls = 0;
// Passes on the first call, fails on the second and would pass from the third on, so a run that
// did not stop after round 2 would show further passing rounds.
void fails_the_second_time() {
  if (++second_time_calls == 2) panic("second");
}

// Ten rounds are the upper limit here. The failure of a in round 2 does not cut that round short:
// b still runs, and then no third round begins.
ZOLT_TEST(until_fail_stops_after_the_round_that_failed) {
  second_time_calls = 0;
  TestOpts opts;
  opts.test_threads = 1;
  opts.repeat.rounds = 10;
  opts.repeat.until_fail = true;
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("a", fails_the_second_time));
  tests.push_back(make("b", pass));
  const std::vector<std::string> expected = {
      "out 0",  "filtered 2",   "round 1 of 10", "wait a", "done a ok",
      "wait b", "done b ok",    "round 2 of 10", "wait a", "done a failed",
      "wait b", "done b ok"};
  ZOLT_ASSERT(run(opts, std::move(tests)) == expected);
}

ZOLT_TEST(each_round_runs_the_order_its_seed_gives_a_run) {
  // The order a round runs is the order a whole run with the round's seed
  // runs, shard or no shard: a seed printed for a round replays it.
  const auto names_of = [](const std::vector<std::string>& events) {
    std::vector<std::string> names;
    for (const std::string& e : events) {
      if (e.starts_with("wait ")) names.push_back(e.substr(5));
    }
    return names;
  };
  // Builds the suite afresh for each call, since run() takes the tests over and leaves nothing to
  // use again.
  const auto suite = [] {
    std::vector<TestDescAndFn> tests;
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      tests.push_back(make(n, pass));
    }
    return tests;
  };
  for (const std::optional<ShardOptions> shard :
       {std::optional<ShardOptions>(), std::optional(ShardOptions{1, 3})}) {
    TestOpts opts;
    opts.test_threads = 1;
    opts.shuffle_seed = 40;
    opts.shard = shard;
    opts.repeat.rounds = 3;
    const std::vector<std::string> rounds = names_of(run(opts, suite()));
    // Each round runs the same number of tests, so a third of the starts belongs to each. Without
    // a shard that is 24 / 3 = 8.
    const std::size_t per_round = rounds.size() / 3;
    for (std::uint64_t round = 1; round <= 3; ++round) {
      // A single run with the round's own seed and the same shard. The repeat settings are put
      // back to their defaults, so this run has one round.
      TestOpts once = opts;
      once.repeat = RepeatOptions{};
      once.shuffle_seed = round_seed(40, static_cast<std::uint32_t>(round));
      const std::vector<std::string> alone = names_of(run(once, suite()));
      ZOLT_ASSERT_EQ(alone.size(), per_round);
      // Round n starts at (n - 1) * per_round in the joined list: with 8 tests, round 2 is
      // compared from index 8 on.
      ZOLT_ASSERT(std::equal(alone.begin(), alone.end(),
                             rounds.begin() + static_cast<std::ptrdiff_t>(
                                                  (round - 1) * per_round)),
                  "round " + std::to_string(round) +
                      (shard ? " of a shard" : ""));
    }
  }
  // The first round uses the run's seed unchanged, so repeating does not alter what that seed
  // gives. The largest seed wraps round to 0 in the second round instead of overflowing.
  ZOLT_ASSERT_EQ(round_seed(40, 1), 40u);
  ZOLT_ASSERT_EQ(round_seed(~std::uint64_t{0}, 2), 0u);
}

}  // namespace zolt::test::scheduler_tests
