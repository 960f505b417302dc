#include "core/scheduler.hpp"

#include <deque>
#include <unordered_map>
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

struct RunningTest {
  std::optional<Thread> thread;
  // Kept while the test runs, to report it when it runs for too long.
  TestDesc desc;

  // A thread that ended by a panic after reporting success failed after all.
  void join(CompletedTest& completed) {
    if (!thread) return;
    const bool panicked = thread->join();
    if (panicked &&
        std::holds_alternative<TestResult::Passed>(completed.result.value)) {
      completed.result.value =
          TestResult::FailedWithMessage{"panicked after reporting success"};
    }
  }
};

// Deadlines stay queued after their test finished; they hold no more than
// the id, so a long run does not keep every descriptor alive.
struct TimeoutEntry {
  TestId id;
  Instant deadline;
};

struct TestIdHash {
  std::size_t operator()(const TestId& id) const noexcept {
    return std::hash<std::size_t>{}(id.value);
  }
};

using RunningMap = std::unordered_map<TestId, RunningTest, TestIdHash>;

std::optional<Duration> calc_timeout(const std::deque<TimeoutEntry>& queue) {
  if (queue.empty()) return std::nullopt;
  return queue.front().deadline.since(Instant::now());
}

std::vector<TestDesc> get_timed_out_tests(const RunningMap& running,
                                          std::deque<TimeoutEntry>& queue) {
  const Instant now = Instant::now();
  std::vector<TestDesc> timed_out;
  while (!queue.empty() && queue.front().deadline <= now) {
    const auto it = running.find(queue.front().id);
    queue.pop_front();
    if (it != running.end()) timed_out.push_back(it->second.desc);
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

  std::deque<std::pair<TestId, TestDescAndFn>> remaining(
      std::make_move_iterator(parts.tests.begin()),
      std::make_move_iterator(parts.tests.end()));
  decltype(parts.tests)().swap(parts.tests);  // free the moved-from husks
  auto [tx, rx] = channel<CompletedTest>();
  const ExecutionMode mode =
      opts.options.panic_abort && !opts.force_run_in_process
          ? ExecutionMode::ChildProcess
          : ExecutionMode::InProcess;
  const bool force_ignore = !opts.run_tests;

  if (concurrency == 1) {
    while (!remaining.empty()) {
      auto [id, test] = std::move(remaining.front());
      remaining.pop_front();
      ZOLT_TRY(notify_about_test_event(TestEvent{TestEvent::Wait{test.desc}}));
      RunningTest running{
          run_test(opts, force_ignore, id, std::move(test), mode, tx), {}};
      std::optional<CompletedTest> completed = rx.recv();
      if (!completed) panic_here("the result channel disconnected");
      running.join(*completed);
      const bool stop = fails_run_early(opts, *completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
      if (stop) return {};
    }
  } else {
    RunningMap running;
    std::deque<TimeoutEntry> timeout_queue;
    std::size_t pending = 0;
    while (pending > 0 || !remaining.empty()) {
      while (pending < concurrency && !remaining.empty()) {
        auto [id, test] = std::move(remaining.front());
        remaining.pop_front();
        const Instant deadline =
            warning_time == Duration::from_secs(TEST_WARN_TIMEOUT_S)
                ? get_default_test_timeout()
                : *Instant::now().checked_add(warning_time);
        TestDesc desc = test.desc;
        ZOLT_TRY(
            notify_about_test_event(TestEvent{TestEvent::Wait{test.desc}}));
        std::optional<Thread> handle =
            run_test(opts, force_ignore, id, std::move(test), mode, tx);
        running.emplace(id, RunningTest{std::move(handle), std::move(desc)});
        timeout_queue.push_back(TimeoutEntry{id, deadline});
        ++pending;
      }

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

      auto it = running.find(completed->id);
      if (it == running.end()) panic_here("a result arrived for no running test");
      RunningTest finished = std::move(it->second);
      running.erase(it);
      finished.join(*completed);
      const bool stop = fails_run_early(opts, *completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
      --pending;
      if (stop) {
        keep_open(std::move(rx));
        return {};
      }
    }
  }

  if (opts.run_benchmarks) {
    for (auto& [id, bench] : parts.benches) {
      ZOLT_TRY(notify_about_test_event(TestEvent{TestEvent::Wait{bench.desc}}));
      RunningTest running{run_test(opts, false, id, std::move(bench), mode, tx),
                          {}};
      std::optional<CompletedTest> completed = rx.recv();
      if (!completed) panic_here("the result channel disconnected");
      running.join(*completed);
      ZOLT_TRY(notify_about_test_event(
          TestEvent{TestEvent::Completed{std::move(*completed)}}));
    }
  }
  return {};
}

}  // namespace zolt::test
