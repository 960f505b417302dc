#include "core/scheduler.hpp"

#include <algorithm>
#include <deque>
#include <vector>
#include <utility>

#include "config/time.hpp"
#include "core/concurrency.hpp"
#include "core/filter.hpp"
#include "core/run_test.hpp"
#include "core/shuffle.hpp"
#include "platform/channel.hpp"
#include "platform/panic.hpp"

namespace zolt::test {

namespace {

// A test whose result has not been handled yet.
struct RunningTest {
  TestId id;
  StartedTest started;
  Instant started_at;
};

// Tests that finish within this time are short next to making a thread, so
// the scheduler makes the next test's thread ahead of time. Longer tests
// keep the processors busy themselves; a waiting thread would only take
// time from them.
constexpr Duration kQuickTest = Duration::from_nanos(200'000);

// Deadlines stay queued after their test finished; they hold no more than
// the id, so a long run does not keep every descriptor alive.
struct TimeoutEntry {
  TestId id;
  Instant deadline;
};

// At most as many entries as tests run at once: a linear search is the
// cheapest map here.
using RunningList = std::vector<RunningTest>;

RunningList::iterator find_running(RunningList& running, TestId id) {
  return std::find_if(running.begin(), running.end(),
                      [&](const RunningTest& r) { return r.id == id; });
}

std::optional<Duration> calc_timeout(const std::deque<TimeoutEntry>& queue) {
  if (queue.empty()) return std::nullopt;
  return queue.front().deadline.since(Instant::now());
}

std::vector<TestDesc> get_timed_out_tests(RunningList& running,
                                          std::deque<TimeoutEntry>& queue) {
  const Instant now = Instant::now();
  std::vector<TestDesc> timed_out;
  while (!queue.empty() && queue.front().deadline <= now) {
    const auto it = find_running(running, queue.front().id);
    queue.pop_front();
    if (it == running.end()) continue;
    if (const TestDesc* desc = it->started.running_desc()) {
      timed_out.push_back(*desc);
    }
  }
  return timed_out;
}

bool fails_run_early(const TestOpts& opts, const CompletedTest& t) {
  return opts.fail_fast && t.result.is_failure();
}

// Keeps the receiving end open for the rest of the process, so tests that are
// still running after an early stop can deliver their results unobserved.
void keep_open(Receiver<CompletedTest> rx) {
  static auto* kept = new std::vector<Receiver<CompletedTest>>;
  kept->push_back(std::move(rx));
}

}  // namespace

IoResult<> run_tests(const TestOpts& opts, TestList tests,
                     const EventCallback& notify_about_test_event) {
  return run_tests_warning_after(opts, std::move(tests),
                                 notify_about_test_event,
                                 Duration::from_secs(TEST_WARN_TIMEOUT_S));
}

IoResult<> run_tests_warning_after(const TestOpts& opts, TestList tests,
                                   const EventCallback& notify_about_test_event,
                                   Duration warning_time) {
  const std::size_t initial_count = tests.tests.size();
  std::vector<TestDescAndFn> filtered = filter_tests(opts, std::move(tests));
  if (!opts.run_benchmarks) {
    filtered = convert_benchmarks_to_tests(std::move(filtered));
  }
  FilteredTests parts = partition_tests(std::move(filtered));
  const std::size_t kept = parts.total_len();
  ZOLT_TRY(notify_about_test_event(
      TestEvent{TestEvent::FilteredOut{initial_count - kept}}));
  const std::optional<std::uint64_t> seed = get_shuffle_seed(opts);
  ZOLT_TRY(notify_about_test_event(TestEvent{TestEvent::Filtered{kept, seed}}));

  const std::size_t concurrency =
      opts.test_threads ? static_cast<std::size_t>(*opts.test_threads)
                        : get_concurrency();
  if (seed) shuffle_tests(*seed, parts.tests);

  // Tests leave this list in order; each is moved out as it is prepared.
  std::vector<std::pair<TestId, TestDescAndFn>>& queue = parts.tests;
  std::size_t next = 0;
  auto ends = channel<CompletedTest>();
  Sender<CompletedTest>& tx = ends.first;
  Receiver<CompletedTest>& rx = ends.second;
  const ExecutionMode mode =
      opts.options.panic_abort && !opts.force_run_in_process
          ? ExecutionMode::ChildProcess
          : ExecutionMode::InProcess;
  const bool force_ignore = !opts.run_tests;

  // While tests finish quickly, the next test is made ready while the
  // running ones run: its thread is created ahead and waits for its turn
  // (see PreparedTest).
  std::optional<PreparedTest> ahead;
  bool tests_are_quick = false;
  const auto prepare_next = [&] {
    if (ahead || next == queue.size()) return;
    auto& [id, test] = queue[next++];
    ahead.emplace(opts, force_ignore, id, std::move(test), mode, tx);
  };
  const auto has_next = [&] { return ahead.has_value() || next < queue.size(); };
  const auto take_next = [&] {
    prepare_next();
    PreparedTest prepared = std::move(*ahead);
    ahead.reset();
    return prepared;
  };

  if (concurrency == 1) {
    while (has_next()) {
      PreparedTest test = take_next();
      ZOLT_TRY(notify_about_test_event(TestEvent{TestEvent::Wait{test.desc()}}));
      const Instant started_at = Instant::now();
      StartedTest started = test.start();
      if (tests_are_quick) prepare_next();
      std::optional<CompletedTest> completed = rx.recv();
      if (!completed) panic_here("the result channel disconnected");
      tests_are_quick = started_at.elapsed() < kQuickTest;
      started.finish(*completed);
      const bool stop = fails_run_early(opts, *completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
      if (stop) return {};
    }
  } else {
    RunningList running;
    running.reserve(std::min(concurrency, queue.size()));
    std::deque<TimeoutEntry> timeout_queue;
    const bool default_warning =
        warning_time == Duration::from_secs(TEST_WARN_TIMEOUT_S);
    while (!running.empty() || has_next()) {
      while (running.size() < concurrency && has_next()) {
        PreparedTest test = take_next();
        const Instant deadline = default_warning
                                     ? get_default_test_timeout()
                                     : *Instant::now().checked_add(warning_time);
        ZOLT_TRY(notify_about_test_event(
            TestEvent{TestEvent::Wait{test.desc()}}));
        const Instant started_at = Instant::now();
        running.push_back(RunningTest{test.id(), test.start(), started_at});
        timeout_queue.push_back(TimeoutEntry{test.id(), deadline});
      }
      if (tests_are_quick) prepare_next();

      std::optional<CompletedTest> completed;
      while (!completed) {
        if (timeout_queue.empty()) {
          completed = rx.recv();
          if (!completed) panic_here("the result channel disconnected");
          break;
        }
        const Duration wait = *calc_timeout(timeout_queue);
        std::variant<CompletedTest, RecvTimeout, RecvDisconnected> r =
            RecvTimeout{};
        if (auto until = Instant::now().checked_add(wait)) {
          r = rx.recv_deadline(*until);
        } else if (auto v = rx.recv()) {
          r = std::move(*v);
        } else {
          r = RecvDisconnected{};
        }
        for (TestDesc& desc : get_timed_out_tests(running, timeout_queue)) {
          ZOLT_TRY(notify_about_test_event(
              TestEvent{TestEvent::Timeout{std::move(desc)}}));
        }
        if (auto* v = std::get_if<CompletedTest>(&r)) {
          completed = std::move(*v);
        } else if (std::holds_alternative<RecvDisconnected>(r)) {
          panic_here("the result channel disconnected");
        }
      }

      auto it = find_running(running, completed->id);
      if (it == running.end()) panic_here("a result arrived for no running test");
      tests_are_quick = it->started_at.elapsed() < kQuickTest;
      StartedTest finished = std::move(it->started);
      *it = std::move(running.back());
      running.pop_back();
      finished.finish(*completed);
      const bool stop = fails_run_early(opts, *completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
      if (stop) {
        keep_open(std::move(rx));
        return {};
      }
    }
  }

  if (opts.run_benchmarks) {
    for (auto& [id, bench] : parts.benches) {
      ZOLT_TRY(notify_about_test_event(TestEvent{TestEvent::Wait{bench.desc}}));
      StartedTest started = run_test(opts, false, id, std::move(bench), mode, tx);
      std::optional<CompletedTest> completed = rx.recv();
      if (!completed) panic_here("the result channel disconnected");
      started.finish(*completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
    }
  }
  return {};
}

}  // namespace zolt::test
