// Test threads that run one test after another: what a test leaves on its
// thread does not reach the next one, except its own thread_local values.
#include "core/scheduler.hpp"
#include "platform/os.hpp"
#include "platform/thread.hpp"

#include <zolt/test.hpp>

#include <errno.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zolt::test::test_threads_tests {

// A text copy of one completed test, taken inside the event callback so the assertions can compare
// strings after the run has returned.
struct Done {
  std::string name;
  std::string result;  // ok, failed, ignored
  std::string message;  // of a failure with one; a skip's reason
  std::string output;
};

// Builds a test whose name and body exist only at run time: both are moved in, so a body may
// capture shared pointers, and the description's other fields keep their defaults.
TestDescAndFn make(std::string name, detail::UniqueFunction<void()> fn) {
  TestDesc d;
  d.name = TestName::dynamic_name(std::move(name));
  return {std::move(d), TestFn{TestFn::DynamicTest{std::move(fn)}}};
}

// Runs the tests one after another (one test thread) and returns how each
// ended, in order.
std::vector<Done> run_serially(std::vector<TestDescAndFn> tests,
                               bool fresh_threads = false) {
  TestOpts opts;
  opts.test_threads = 1;
  opts.fresh_threads = fresh_threads;
  std::vector<Done> done;
  // Only Completed events add an entry. With one test thread they arrive in list order, which is
  // why callers can index the returned vector by a test's position in the list.
  auto r = run_tests(opts, TestList{std::move(tests), true}, [&](TestEvent e) {
    if (auto* c = std::get_if<TestEvent::Completed>(&e.value)) {
      const CompletedTest& t = c->test;
      // The entry starts as "failed" with no message, so a result that matches none of the
      // branches below stays a failure with an empty message instead of passing unnoticed.
      Done d{std::string(t.desc.name.as_slice()), "failed", "",
             std::string(t.stdout.begin(), t.stdout.end())};
      if (std::holds_alternative<TestResult::Passed>(t.result.value)) {
        d.result = "ok";
      } else if (std::holds_alternative<TestResult::Ignored>(t.result.value)) {
        d.result = "ignored";
        // A skip's reason is read from the description, not from the result; a skip without one
        // gives an empty message.
        d.message = std::string(t.desc.ignore_message.value_or(""));
      } else if (auto* m = std::get_if<TestResult::FailedWithMessage>(
                     &t.result.value)) {
        d.message = m->message;
      }
      done.push_back(std::move(d));
    }
    return IoResult<>();
  });
  ZOLT_ASSERT(static_cast<bool>(r));
  return done;
}

long thread_id() { return static_cast<long>(zolt::test::system_thread_id()); }

// Three tests share one test thread: the first records the thread's state, the second changes it
// and records the change, the third records what it was handed. Comparing the records shows
// whether the state was put back between tests.
ZOLT_TEST(the_next_test_gets_the_thread_as_it_was) {
  struct Seen {
    long tid = 0;
    bool usr1_blocked = false;
    bool global_locale = false;
    int cancel_state = -1;
    bool alt_stack = false;
    int error = -1;
  };
  // Shared because the bodies are moved into the run while this test reads the records afterwards.
  // No lock is needed: the one test thread appends, and reading starts after the run has returned.
  auto seen = std::make_shared<std::vector<Seen>>();
  const auto look = [seen] {
    Seen s;
    s.tid = thread_id();
    // With a null new mask, pthread_sigmask only reports the current one and ignores its first
    // argument.
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    s.usr1_blocked = sigismember(&mask, SIGUSR1) == 1;
    // A null locale queries without setting, and LC_GLOBAL_LOCALE means the thread has none of its
    // own. The cancel state has no such query, so the two calls after this set it to enabled to
    // learn the old value, then set that value back.
    s.global_locale = ::uselocale(nullptr) == LC_GLOBAL_LOCALE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &s.cancel_state);
    ::pthread_setcancelstate(s.cancel_state, nullptr);
    // Again a pure query: SS_DISABLE in the returned flags means that the thread has no alternate
    // signal stack.
    stack_t st{};
    ::sigaltstack(nullptr, &st);
    s.alt_stack = (st.ss_flags & SS_DISABLE) == 0;
    s.error = errno;
    seen->push_back(s);
  };
  // Made before the run, freed after it: the changing test leaves it set.
  const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  ZOLT_ASSERT(c_locale != nullptr);
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("before", look));
  tests.push_back(make("changes", [look, c_locale] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    ::uselocale(c_locale);
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    // The record is taken before errno is set, so 42 does not show in it. Only the test named
    // "after" could see the 42, if it were left on the thread.
    look();
    errno = 42;
  }));
  tests.push_back(make("after", look));
  const std::vector<Done> done = run_serially(std::move(tests));
  ::freelocale(c_locale);
  ZOLT_ASSERT_EQ(done.size(), 3u);
  for (const Done& d : done) ZOLT_ASSERT_EQ(d.result, "ok", d.name);
  // The three indexes below need exactly one record from each test.
  ZOLT_ASSERT_EQ(seen->size(), 3u);
  const Seen& before = (*seen)[0];
  const Seen& changed = (*seen)[1];
  const Seen& after = (*seen)[2];
  // Without this check a new thread for each test would satisfy the checks on the third record,
  // with nothing having been put back.
  ZOLT_ASSERT(before.tid == changed.tid && changed.tid == after.tid,
              "one thread ran the three tests");
  // Shows that the changes really took hold; otherwise the third record would look right merely
  // because nothing had changed.
  ZOLT_ASSERT(changed.usr1_blocked && !changed.global_locale &&
                  changed.cancel_state == PTHREAD_CANCEL_DISABLE &&
                  !changed.alt_stack,
              "the test changed its thread");
  ZOLT_ASSERT(!after.usr1_blocked, "the signal mask is put back");
  ZOLT_ASSERT(after.global_locale, "the thread's locale is put back");
  ZOLT_ASSERT_EQ(after.cancel_state, PTHREAD_CANCEL_ENABLE);
  ZOLT_ASSERT(after.alt_stack, "the alternate signal stack is put back");
  ZOLT_ASSERT(before.alt_stack);
  // Compared with the first record, not with zero, because what matters is that the next test
  // finds the same errno as the first one did.
  ZOLT_ASSERT_EQ(after.error, before.error, "errno is put back");
}

// Runs three tests for each case, with reused and with fresh threads. The middle one ends its
// thread or leaves a cancellation pending on it; its neighbours must pass with their own output,
// and the last must run on another thread.
ZOLT_TEST(a_test_that_ends_its_thread_costs_that_test_alone) {
  if (!THREAD_END_UNWINDS) {
    skip("a thread cannot end itself through C++ frames with this C++ library");
  }
  // What the middle test does to its thread, how it ends, and its message.
  struct Case {
    const char* what;
    void (*ends)();
    const char* result;
    const char* message;
  };
  const Case cases[] = {
      {"pthread_exit", [] { ::pthread_exit(nullptr); }, "failed",
       "the test ended its own thread (pthread_exit or a cancellation)"},
      {"a cancellation put off until the test returned",
       [] {
         // While cancellation is disabled the request to cancel itself stays pending, so the body
         // returns normally and the test is "ok". The request could act only once cancellation is
         // enabled again and the thread reaches a cancellation point.
         int old = 0;
         ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
         ::pthread_cancel(::pthread_self());
       },
       "ok", ""},
  };
  for (const Case& c : cases) {
    for (bool fresh : {false, true}) {
      const std::string mode =
          std::string(c.what) + (fresh ? ", fresh threads" : ", reused threads");
      auto tids = std::make_shared<std::vector<long>>();
      std::vector<TestDescAndFn> tests;
      tests.push_back(make("first", [tids] { tids->push_back(thread_id()); }));
      tests.push_back(make("ends", [tids, ends = c.ends] {
        // The id and the output come first because pthread_exit does not return; they show that
        // what the test did before leaving is kept.
        tids->push_back(thread_id());
        std::cout << "leaving\n";
        ends();
      }));
      tests.push_back(make("next", [tids] {
        tids->push_back(thread_id());
        // A cancellation point: a request left pending would act here.
        ::usleep(1);
        std::cout << "next ran\n";
      }));
      const std::vector<Done> done = run_serially(std::move(tests), fresh);
      ZOLT_ASSERT_EQ(done.size(), 3u, mode);
      ZOLT_ASSERT_EQ(done[0].result, "ok", mode);
      ZOLT_ASSERT_EQ(done[1].result, c.result, mode);
      ZOLT_ASSERT_EQ(done[1].message, c.message, mode);
      // Only the start is compared, as a report on the failure may follow the test's own line.
      ZOLT_ASSERT(done[1].output.starts_with("leaving\n"),
                  mode + ": " + done[1].output);
      ZOLT_ASSERT_EQ(done[2].result, "ok", mode);
      // An exact match, so neither "leaving" nor a report about the ended thread may slip into the
      // next test's output.
      ZOLT_ASSERT_EQ(done[2].output, "next ran\n", mode);
      ZOLT_ASSERT_EQ(tids->size(), 3u, mode);
      ZOLT_ASSERT((*tids)[2] != (*tids)[1],
                  mode + ": the thread that ended is replaced");
      // Reused threads give the first two tests the same id, fresh ones give them different ids,
      // so the equality must be the opposite of the flag.
      ZOLT_ASSERT_EQ((*tids)[0] == (*tids)[1], !fresh, mode);
    }
  }
}

// Mixes quick tests with ones that call pthread_exit, on two test threads, and counts the
// outcomes. Losing a test with its thread, or reporting one twice, would put a count off.
ZOLT_TEST(tests_waiting_for_a_thread_run_when_the_last_tests_end_theirs) {
  if (!THREAD_END_UNWINDS) {
    skip("a thread cannot end itself through C++ frames with this C++ library");
  }
  // Quick tests let the scheduler start more tests than run at once, and a
  // thread take several of them together; tests that end their threads
  // come last (every thread there is ends, with tests still waiting) or
  // among the quick ones (a thread ends with tests it took and had not
  // begun: another runs them).
  struct Case {
    const char* what;
    int quick;
    int exits;
    int every;  // an exit before every this many quick tests; 0: at the end
  };
  const Case cases[] = {{"at the end", 60, 12, 0}, {"among them", 300, 29, 10}};
  for (const Case& c : cases) {
    std::vector<TestDescAndFn> tests;
    int exits = 0;
    const auto add_exit = [&] {
      tests.push_back(make("exits" + std::to_string(exits++),
                           [] { ::pthread_exit(nullptr); }));
    };
    // With 300 quick tests and an exit every 10, one goes in before i = 10, 20, ... 290, which
    // makes all 29, so the loop after this adds none. With every = 0 that loop adds all 12 after
    // the 60 quick tests.
    for (int i = 0; i < c.quick; ++i) {
      if (c.every != 0 && i > 0 && i % c.every == 0 && exits < c.exits) {
        add_exit();
      }
      tests.push_back(make("quick" + std::to_string(i), [] {}));
    }
    while (exits < c.exits) add_exit();
    TestOpts opts;
    opts.test_threads = 2;
    int passed = 0, ended = 0, other = 0;
    auto r = run_tests(opts, TestList{std::move(tests), true}, [&](TestEvent e) {
      if (auto* done = std::get_if<TestEvent::Completed>(&e.value)) {
        const CompletedTest& t = done->test;
        const std::string name(t.desc.name.as_slice());
        const auto* m =
            std::get_if<TestResult::FailedWithMessage>(&t.result.value);
        // The name's prefix says which outcome is expected. A quick test that failed, or an exit
        // that passed or failed with another message, is counted as other, which must stay 0.
        if (name.starts_with("quick") &&
            std::holds_alternative<TestResult::Passed>(t.result.value)) {
          ++passed;
        } else if (name.starts_with("exits") && m != nullptr &&
                   m->message.starts_with("the test ended its own thread")) {
          ++ended;
        } else {
          ++other;
        }
      }
      return IoResult<>();
    });
    ZOLT_ASSERT(static_cast<bool>(r), c.what);
    ZOLT_ASSERT_EQ(passed, c.quick, c.what);
    ZOLT_ASSERT_EQ(ended, c.exits, c.what);
    ZOLT_ASSERT_EQ(other, 0, c.what);
  }
}

// Each new thread starts with its own copy at 0, so reading 7 means that the setting test ran on
// the same thread.
thread_local int left_by_an_earlier_test = 0;

ZOLT_TEST(a_tests_thread_local_values_may_stay_for_the_next_test) {
  for (bool fresh : {false, true}) {
    // The start value -1 is neither 0 nor 7, so a reading test that never ran fails the comparison
    // in both modes.
    auto seen = std::make_shared<std::atomic<int>>(-1);
    std::vector<TestDescAndFn> tests;
    tests.push_back(make("sets", [] { left_by_an_earlier_test = 7; }));
    tests.push_back(
        make("reads", [seen] { seen->store(left_by_an_earlier_test); }));
    const std::vector<Done> done = run_serially(std::move(tests), fresh);
    ZOLT_ASSERT_EQ(done.size(), 2u);
    ZOLT_ASSERT_EQ(seen->load(), fresh ? 0 : 7,
                   fresh ? "every test on a new thread"
                         : "the same thread, its value kept");
  }
}

// Four tests end in four ways on the same test thread: a panic, a failed check, a skip and a pass.
// Each must keep its own result and output, and the passing one comes last to show that nothing
// piled up before it.
ZOLT_TEST(a_panic_a_failed_check_and_a_skip_stay_with_their_tests) {
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("panics", [] {
    std::cout << "from panics\n";
    panic("boom");
  }));
  tests.push_back(make("checks", [] {
    std::cout << "from checks\n";
    ZOLT_CHECK_EQ(1, 2);
  }));
  tests.push_back(make("skips", [] { skip("not today"); }));
  tests.push_back(make("passes", [] {
    std::cout << "on " << current_thread_name() << '\n';
  }));
  const std::vector<Done> done = run_serially(std::move(tests));
  ZOLT_ASSERT_EQ(done.size(), 4u);
  ZOLT_ASSERT_EQ(done[0].result, "failed");
  // The test's own line must come first, then a blank line and the report, which names the thread
  // after the test. The comparison stops at the parenthesis and leaves the rest of the report
  // open.
  ZOLT_ASSERT(done[0].output.starts_with("from panics\n\nthread 'panics' ("),
              done[0].output);
  ZOLT_ASSERT_EQ(done[1].result, "failed");
  ZOLT_ASSERT(done[1].output.starts_with("from checks\n\nthread 'checks' ("),
              done[1].output);
  ZOLT_ASSERT_EQ(done[2].result, "ignored");
  ZOLT_ASSERT_EQ(done[2].message, "not today");
  ZOLT_ASSERT_EQ(done[3].result, "ok", "nothing of the others is its");
  // The exact text also shows that the reused thread carries the current test's name by now, not
  // that of an earlier test.
  ZOLT_ASSERT_EQ(done[3].output, "on passes\n");
}

// The ids are stored in the order test thread, spawned thread, next test's thread. The failing
// check on the spawned thread must fail the test that started it, and the test after it must still
// pass.
ZOLT_TEST(threads_a_test_starts_are_new_and_print_into_its_output) {
  auto tids = std::make_shared<std::vector<long>>();
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("spawns", [tids] {
    tids->push_back(thread_id());
    // The spawned thread writes to this local by reference. The join below keeps the variable
    // alive until the thread is done and makes the written id visible before it is stored.
    long spawned = 0;
    auto handle = spawn([&spawned] {
      spawned = thread_id();
      std::cout << "from the spawned thread\n";
      ZOLT_CHECK(false, "a check on the spawned thread");
    });
    (void)handle.join();
    tids->push_back(spawned);
  }));
  tests.push_back(make("after", [tids] {
    tids->push_back(thread_id());
    std::cout << "after\n";
  }));
  const std::vector<Done> done = run_serially(std::move(tests));
  ZOLT_ASSERT_EQ(done.size(), 2u);
  ZOLT_ASSERT_EQ(done[0].result, "failed", "the spawned thread's check");
  ZOLT_ASSERT(done[0].output.starts_with("from the spawned thread\n"),
              done[0].output);
  ZOLT_ASSERT_EQ(done[1].result, "ok");
  ZOLT_ASSERT_EQ(done[1].output, "after\n");
  ZOLT_ASSERT_EQ(tids->size(), 3u);
  ZOLT_ASSERT((*tids)[1] != (*tids)[0], "the spawned thread is a new one");
  ZOLT_ASSERT_EQ((*tids)[2], (*tids)[0], "the test thread is reused");
}

// What a thread that a test leaves running writes goes into that test's
// capture, never into the next test's on the same test thread.
ZOLT_TEST(a_thread_a_test_leaves_running_keeps_that_tests_output) {
  // The step counter orders the two threads: 0 while the first test ends, 1 once the next test has
  // printed, 2 once the late line is written. The handle lives here so that it outlasts the body
  // that spawned the thread.
  struct Shared {
    std::atomic<int> step{0};
    JoinHandle late;
  };
  auto shared = std::make_shared<Shared>();
  const auto wait_for = [](const std::atomic<int>& step, int value) {
    while (step.load() < value) std::this_thread::yield();
  };
  std::vector<TestDescAndFn> tests;
  tests.push_back(make("leaves", [shared, wait_for] {
    std::cout << "from leaves\n";
    shared->late = spawn([shared, wait_for] {
      wait_for(shared->step, 1);
      std::cout << "late, after leaves ended\n";
      shared->step.store(2);
    });
  }));
  tests.push_back(make("after", [shared, wait_for] {
    std::cout << "after\n";
    // Releases the late thread and then waits for it, so its line is written while this test is
    // still running, which is when it could land in the wrong capture.
    shared->step.store(1);
    wait_for(shared->step, 2);
  }));
  // Would show the late line if it turned up one test further on.
  tests.push_back(make("last", [] { std::cout << "last\n"; }));
  const std::vector<Done> done = run_serially(std::move(tests));
  // The late thread has written its line by now, since the second test waited for step 2, so
  // nothing here needs to join it.
  shared->late.detach();
  ZOLT_ASSERT_EQ(done.size(), 3u);
  ZOLT_ASSERT_EQ(done[0].output, "from leaves\n");
  ZOLT_ASSERT_EQ(done[1].output, "after\n", "the late line is not its");
  ZOLT_ASSERT_EQ(done[2].output, "last\n");
}

ZOLT_TEST(a_parallel_run_of_many_small_tests_reports_each_once) {
  TestOpts opts;
  opts.test_threads = 3;
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::vector<TestDescAndFn> tests;
  for (int i = 0; i < 300; ++i) {
    tests.push_back(make("t" + std::to_string(i), [ran, i] {
      // Counted before the panic, so the failing tests are included in the 300.
      ran->fetch_add(1);
      // True for i = 7, 57, 107, 157, 207 and 257, which gives the 6 failures expected at the end.
      if (i % 50 == 7) panic("one in fifty");
    }));
  }
  // Indexed by test id, so the ids of the 300 tests must run from 0 to 299. Counting per id tells
  // a test reported twice from one never reported, which a bare total could hide.
  std::vector<int> completed(300, 0), waits(300, 0);
  int failed = 0;
  auto r = run_tests(opts, TestList{std::move(tests), true}, [&](TestEvent e) {
    if (auto* w = std::get_if<TestEvent::Wait>(&e.value)) {
      ++waits[w->id.value];
    } else if (auto* c = std::get_if<TestEvent::Completed>(&e.value)) {
      // A completion must find exactly one earlier Wait event for the same id.
      ZOLT_ASSERT_EQ(waits[c->test.id.value], 1, "wait before completion");
      ++completed[c->test.id.value];
      failed += c->test.result.is_failure();
    }
    return IoResult<>();
  });
  ZOLT_ASSERT(static_cast<bool>(r));
  ZOLT_ASSERT_EQ(ran->load(), 300);
  ZOLT_ASSERT(std::all_of(completed.begin(), completed.end(),
                          [](int n) { return n == 1; }));
  ZOLT_ASSERT_EQ(failed, 6);
}


ZOLT_TEST(quick_tests_then_long_ones_all_finish_and_timed_starts_never_wait) {
  // Quick tests, then long ones, then quick ones again. Quick tests let the
  // scheduler start more tests than run at once; a long one taken from that
  // queue reports after the quick ones behind it, and its result must still
  // be seen (it once waited for the 60-second notice). A run that is timed
  // from each start starts a test only when a thread is free for it: one
  // started while the threads run long tests would be timed while it
  // waits.
  for (bool timed : {false, true}) {
    const std::string mode = timed ? "timed starts" : "tests may queue";
    TestOpts opts;
    opts.test_threads = 2;
    opts.starts_timed = timed;
    std::vector<TestDescAndFn> tests;
    for (int i = 0; i < 40; ++i) {
      // Tests 20 to 23 sleep for 20 ms each, with 20 quick tests before them and 16 after.
      const bool long_one = i >= 20 && i < 24;
      tests.push_back(make("t" + std::to_string(i), [long_one] {
        if (long_one) ::usleep(20'000);
      }));
    }
    std::size_t started = 0, most = 0, completed = 0, notices = 0;
    auto r = run_tests(opts, TestList{std::move(tests), true}, [&](TestEvent e) {
      if (std::holds_alternative<TestEvent::Wait>(e.value)) {
        // The new test is counted before the completed ones are taken off: with 2 started and 1
        // completed, the next start gives 3 - 1 = 2. The highest such value is kept.
        most = std::max(most, ++started - completed);
      } else if (std::holds_alternative<TestEvent::Completed>(e.value)) {
        ++completed;
      } else if (std::holds_alternative<TestEvent::Timeout>(e.value)) {
        ++notices;
      }
      return IoResult<>();
    });
    ZOLT_ASSERT(static_cast<bool>(r), mode);
    ZOLT_ASSERT_EQ(completed, 40u, mode);
    ZOLT_ASSERT_EQ(notices, 0u,
                   mode + ": a result was left unseen until the slow-test "
                          "notice, a minute after its test started");
    if (timed) {
      // The limit is the number of test threads. It is checked only for timed starts, because
      // otherwise started tests may queue beyond it.
      ZOLT_ASSERT(most <= 2, "tests started and not completed at once: " +
                                 std::to_string(most));
    }
  }
}

}  // namespace zolt::test::test_threads_tests
