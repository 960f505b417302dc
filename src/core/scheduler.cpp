#include "core/scheduler.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/concurrency.hpp"
#include "core/run_test.hpp"
#include "core/shuffle.hpp"
#include "platform/channel.hpp"
#include "platform/os.hpp"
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
constexpr Duration QUICK_TEST = Duration::from_nanos(200'000);
// While tests are quick and do not stop the run at the first failure, this
// many more are started than run at once: they wait in the pool's queue, so
// that its threads go from test to test without waiting for the scheduler,
// and the scheduler is woken once for several results. A test started so
// may wait for a thread behind tests that turned out long: not when another
// process times the tests from their start (TestOpts::starts_timed).
// The queue grows to that from a few as tests complete, one more for each:
// a worker that dies early (a crash) has not made ready, announced and
// handed out hundreds of tests that the next worker runs again.
constexpr std::size_t QUEUED_AHEAD = 256;
constexpr std::size_t FIRST_QUEUED_AHEAD = 16;
// Tests that finish within this time lose a noticeable part of a processor
// to the hand-over (the scheduler woken for the result, the thread woken
// for the next test): while tests are this short, one more is started than
// run at once, so that the first thread done goes on with it at once. It
// waits at most about as long as a short test runs, unless the tests ahead
// of it turn out long.
constexpr Duration SHORT_TEST = Duration::from_millis(20);
constexpr std::size_t SHORT_QUEUED_AHEAD = 1;
// Results of tests that had others queued behind them need not wake the
// scheduler (TestThreadPool::QUIET_ABOVE); the scheduler looks for results
// this often while tests may be queued, so that none waits longer.
constexpr Duration QUIET_RESULT_DELAY = Duration::from_millis(10);
// How long the two sides of a hand-over look for each other before they
// sleep, when a processor is free for it (Scheduler::run_tests), and when
// none is: then they give the processor to any other thread ready to run
// between their looks.
constexpr Duration HANDOFF_SPIN = Duration::from_nanos(100'000);
constexpr Duration SHARED_HANDOFF_SPIN = Duration::from_nanos(50'000);

// How many results the scheduler handles, at most, before it starts the
// tests that take their places.
constexpr std::size_t HANDLED_BEFORE_REFILL = 8;

// Deadlines stay queued after their test finished; they hold no more than
// the id, so a long run does not keep every descriptor alive.
struct TimeoutEntry {
  TestId id;
  Instant deadline;
};

// The tests whose results have not been handled yet, found by id: while
// tests are quick, a few hundred are.
class RunningList {
 public:
  bool empty() const noexcept { return list_.empty(); }
  std::size_t size() const noexcept { return list_.size(); }
  void add(RunningTest test) {
    const std::size_t id = test.id.value;
    if (id >= place_.size()) place_.resize(id + 1, 0);
    list_.push_back(std::move(test));
    place_[id] = list_.size();
  }
  // Null when the test is not running.
  RunningTest* find(TestId id) noexcept {
    if (id.value >= place_.size() || place_[id.value] == 0) return nullptr;
    return &list_[place_[id.value] - 1];
  }
  // Takes out a test that find() found.
  RunningTest remove(RunningTest* test) {
    const auto at = static_cast<std::size_t>(test - list_.data());
    RunningTest taken = std::move(*test);
    place_[taken.id.value] = 0;
    if (at + 1 != list_.size()) {
      list_[at] = std::move(list_.back());
      place_[list_[at].id.value] = at + 1;
    }
    list_.pop_back();
    return taken;
  }

 private:
  std::vector<RunningTest> list_;
  // By id: where in the list the test is, plus one; zero when it is not.
  std::vector<std::size_t> place_;
};

// A test started while every thread runs another waits in the pool's queue
// until a thread takes it: its time runs from then. Within this of its start
// (a moment in the queue) it counts as begun at its start.
constexpr Duration BEGIN_SLACK = Duration::from_millis(10);

std::vector<std::pair<TestId, TestDesc>> get_timed_out_tests(
    RunningList& running, std::deque<TimeoutEntry>& queue,
    Duration warning_time) {
  const Instant now = Instant::now();
  std::vector<std::pair<TestId, TestDesc>> timed_out;
  std::vector<TimeoutEntry> later;
  while (!queue.empty() && queue.front().deadline <= now) {
    const TimeoutEntry entry = queue.front();
    queue.pop_front();
    const RunningTest* it = running.find(entry.id);
    if (it == nullptr) continue;
    const TestDesc* desc = it->started.running_desc();
    if (desc == nullptr) continue;
    if (!it->started.waits_behind()) {
      timed_out.emplace_back(it->id, *desc);
      continue;
    }
    const std::optional<Instant> began = it->started.began_at();
    const std::optional<Instant> due = began ? began->checked_add(warning_time)
                                             : now.checked_add(warning_time);
    if (due && *due > *now.checked_add(BEGIN_SLACK)) {
      later.push_back(TimeoutEntry{entry.id, *due});
      continue;
    }
    timed_out.emplace_back(it->id, *desc);
  }
  // Deadlines stay in order: the queue's front is the earliest.
  for (const TimeoutEntry& e : later) {
    auto at = queue.end();
    while (at != queue.begin() && std::prev(at)->deadline > e.deadline) --at;
    queue.insert(at, e);
  }
  return timed_out;
}

// Keeps the receiving end open for the rest of the process, so tests that are
// still running after an early stop can deliver their results unobserved.
void keep_open(Receiver<TestOutcome> rx) {
  static auto* kept = new std::vector<Receiver<TestOutcome>>;
  kept->push_back(std::move(rx));
}

// One run of prepared tests: the serial, parallel and benchmark paths share
// the way they receive results and complete tests.
class Scheduler {
 public:
  Scheduler(const TestOpts& opts, FilteredTests& parts, EventSink& sink,
            Duration warning_time, const KeptRun* kept = nullptr)
      : opts_(opts),
        queue_(parts.tests),
        benches_(parts.benches),
        kept_(kept),
        sink_(sink),
        next_(kept != nullptr ? std::min(kept->first_test, queue_len()) : 0),
        warning_time_(warning_time),
        channel_(channel<TestOutcome>()),
        mode_(opts.options.panic_abort && !opts.force_run_in_process
                  ? ExecutionMode::ChildProcess
                  : ExecutionMode::InProcess),
        force_ignore_(!opts.run_tests),
        attempts_(opts.repeat.retries + std::uint64_t{1}) {
    if (kept_ != nullptr && !kept_->order.empty() && kept_->own_ahead) {
      // Taken out of order: the list is made this process's own at once.
      own_pages(queue_);
    }
    if (kept_ != nullptr) {
      for (const auto& [id, used] : kept_->attempts_used) {
        used_before_[id.value] = used;
      }
    }
  }

  // Ok(true) when fail-fast stopped the run.
  IoResult<bool> run_tests(std::size_t concurrency);
  IoResult<bool> run_serial();
  IoResult<bool> run_parallel(std::size_t concurrency);
  IoResult<> run_benches();

 private:
  bool has_next() {
    skip_left_out();
    return ahead_.has_value() || next_ < queue_len();
  }
  // How many tests the queue runs, and the place in the list of the i-th.
  std::size_t queue_len() const {
    return kept_ != nullptr && !kept_->order.empty() ? kept_->order.size()
                                                     : queue_.size();
  }
  std::pair<TestId, TestDescAndFn>& queued(std::size_t i) {
    return kept_ != nullptr && !kept_->order.empty() ? queue_[kept_->order[i]]
                                                     : queue_[i];
  }
  bool left_out(TestId id) const {
    return kept_ != nullptr && id.value < kept_->skip.size() &&
           kept_->skip[id.value];
  }
  void skip_left_out() {
    while (next_ < queue_len() && left_out(queued(next_).first)) ++next_;
  }
  // The test to run: moved out of the list, or with a kept list, a copy
  // whose name is a view of the name the list keeps.
  TestDescAndFn take(TestDescAndFn& test);
  // Makes the next test ready while the running ones run (see PreparedTest).
  void prepare_next();
  PreparedTest take_next();
  // The next result; with a deadline, nothing once it has passed.
  std::optional<CompletedTest> receive(std::optional<Instant> deadline);
  // When a wait for results ends: at `deadline`, or sooner when the sink
  // has events held that are due to go.
  std::optional<Instant> wake_at(std::optional<Instant> deadline);
  // As receive(), with every other result there already: all of them are
  // appended to `into`. False when the deadline passed first.
  bool receive_all(Receiver<TestOutcome>::Values& into,
                   std::optional<Instant> deadline);
  // Waits for the test's thread, reports the test; true when it stops a
  // fail-fast run.
  IoResult<bool> complete(StartedTest started, CompletedTest&& completed);
  // Waits for the test's thread; when the test failed and has attempts
  // left (ZOLT_TEST_RETRIES), keeps the attempt and starts the test again.
  IoResult<std::optional<StartedTest>> retry(StartedTest& started,
                                             CompletedTest& completed);
  // The function to run: moved out of the list, or when tests run more than
  // once, one that calls the list's.
  TestFn function_of(TestFn& fn) const;
  TestThreadPool* pool() { return pool_ ? &*pool_ : nullptr; }

  const TestOpts& opts_;
  std::vector<std::pair<TestId, TestDescAndFn>>& queue_;
  std::vector<std::pair<TestId, TestDescAndFn>>& benches_;
  const KeptRun* kept_;
  EventSink& sink_;
  // Tests leave the queue in order; each is moved out as it is prepared.
  std::size_t next_;
  // With KeptRun::own_ahead, the entries before this one are owned, and the
  // next stretch owned is this long.
  std::size_t owned_until_ = 0;
  std::size_t own_stretch_ = 64;
  Duration warning_time_;
  std::pair<Sender<TestOutcome>, Receiver<TestOutcome>> channel_;
  ExecutionMode mode_;
  bool force_ignore_;
  // The threads that run the tests one after another; none when every test
  // gets a new thread (ZOLT_TEST_FRESH_THREADS).
  std::optional<TestThreadPool> pool_;
  std::optional<PreparedTest> ahead_;
  bool tests_are_quick_ = false;
  // Tests completed in this run (up to QUEUED_AHEAD).
  std::size_t completed_ = 0;
  bool tests_are_short_ = false;
  // Attempts a test may have (ZOLT_TEST_RETRIES), and what is known of the
  // attempts of tests that run again: those made before this run, the
  // failed ones kept, the list's entries by id.
  std::uint64_t attempts_;
  std::unordered_map<std::size_t, std::uint32_t> used_before_;
  std::unordered_map<std::size_t, std::vector<FailedAttempt>> failed_attempts_;
  std::vector<TestDescAndFn*> by_id_;
};

TestFn Scheduler::function_of(TestFn& fn) const {
  if (moved_out_of_list(fn, opts_.repeat.runs_again())) return std::move(fn);
  // The list's function stays, and is called through a pointer: the test
  // may run again, and a function made at run time cannot be copied; or
  // nothing happens when the function is destroyed, and the list is only
  // read.
  return std::visit(
      Overloaded{
          [](TestFn::DynamicTest& t) {
            return TestFn{TestFn::DynamicTest{[f = &t.fn] { (*f)(); }}};
          },
          [](TestFn::DynamicBench& b) {
            return TestFn{
                TestFn::DynamicBench{[f = &b.fn](Bencher& x) { (*f)(x); }}};
          },
          [](TestFn::DynamicBenchAsTest& b) {
            return TestFn{TestFn::DynamicBenchAsTest{
                [f = &b.fn](Bencher& x) { (*f)(x); }}};
          },
          [](auto& plain) { return TestFn{plain}; },
      },
      fn.value);
}

TestDescAndFn Scheduler::take(TestDescAndFn& test) {
  if (kept_ == nullptr) return std::move(test);
  // The name stays where it is: the copy's is a view of it.
  return TestDescAndFn{renamed(test.desc, name_view(test.desc.name)),
                       function_of(test.function)};
}

void Scheduler::prepare_next() {
  skip_left_out();
  if (ahead_ || next_ == queue_len()) return;
  if (kept_ != nullptr && kept_->own_ahead && kept_->order.empty() &&
      next_ >= owned_until_) {
    const std::size_t n = std::min(own_stretch_, queue_.size() - next_);
    own_pages(queue_.data() + next_, n * sizeof queue_[0]);
    owned_until_ = next_ + n;
    own_stretch_ *= 2;
  }
  auto& [id, test] = queued(next_++);
  ahead_.emplace(opts_, force_ignore_, id, take(test), mode_, channel_.first,
                 false, pool());
}

PreparedTest Scheduler::take_next() {
  prepare_next();
  PreparedTest prepared = std::move(*ahead_);
  ahead_.reset();
  return prepared;
}

std::optional<Instant> Scheduler::wake_at(std::optional<Instant> deadline) {
  const std::optional<Instant> wake = sink_.wake_by();
  if (!wake) return deadline;
  return deadline ? std::min(*deadline, *wake) : *wake;
}

std::optional<CompletedTest> Scheduler::receive(
    std::optional<Instant> deadline) {
  Receiver<TestOutcome>& rx = channel_.second;
  if (std::optional<TestOutcome> v = rx.try_recv()) return std::move(*v).take();
  // Tests started since the pool's threads fell asleep run now.
  if (pool_) pool_->wake_idle();
  for (;;) {
    const std::optional<Instant> until = wake_at(deadline);
    if (!until) {
      std::optional<TestOutcome> v = rx.recv();
      if (!v) panic_here("the result channel disconnected");
      return std::move(*v).take();
    }
    auto r = rx.recv_deadline(*until);
    if (auto* v = std::get_if<TestOutcome>(&r)) return std::move(*v).take();
    if (std::holds_alternative<RecvDisconnected>(r)) {
      panic_here("the result channel disconnected");
    }
    if (deadline && Instant::now() >= *deadline) return std::nullopt;
  }
}

bool Scheduler::receive_all(Receiver<TestOutcome>::Values& into,
                            std::optional<Instant> deadline) {
  Receiver<TestOutcome>& rx = channel_.second;
  if (rx.try_recv_all(into)) return true;
  // As receive(); the results are taken together, in the channel's storage.
  if (pool_) pool_->wake_idle();
  for (;;) {
    const std::optional<Instant> until = wake_at(deadline);
    switch (rx.recv_all(into, until)) {
      case RecvAll::Taken: return true;
      case RecvAll::Disconnected: panic_here("the result channel disconnected");
      case RecvAll::TimedOut: break;
    }
    if (deadline && Instant::now() >= *deadline) return false;
  }
}

IoResult<std::optional<StartedTest>> Scheduler::retry(
    StartedTest& started, CompletedTest& completed) {
  if (attempts_ == 1 || kept_ == nullptr || !completed.result.is_failure()) {
    return std::optional<StartedTest>();
  }
  started.finish(completed);
  const std::size_t id = completed.id.value;
  std::vector<FailedAttempt>& failed = failed_attempts_[id];
  const auto before = used_before_.find(id);
  const std::uint64_t used =
      failed.size() + 1 + (before != used_before_.end() ? before->second : 0);
  if (used >= attempts_) return std::optional<StartedTest>();
  if (by_id_.empty()) {
    for (auto* list : {&queue_, &benches_}) {
      for (auto& [test_id, test] : *list) {
        if (test_id.value >= by_id_.size()) by_id_.resize(test_id.value + 1);
        by_id_[test_id.value] = &test;
      }
    }
  }
  if (id >= by_id_.size() || by_id_[id] == nullptr) {
    panic_here("a test to run again is not in the run");
  }
  failed.push_back(FailedAttempt{failure_detail(completed),
                                 completed.exec_time.value_or(Duration{}),
                                 std::move(completed.stdout)});
  TestDescAndFn& test = *by_id_[id];
  ZOLT_TRY(sink_.notify(TestEvent{
      TestEvent::Wait{test.desc, completed.id,
                      static_cast<std::uint32_t>(used + 1), &failed.back()}}));
  PreparedTest again(opts_, force_ignore_, completed.id, take(test), mode_,
                     channel_.first, true, pool());
  return std::optional<StartedTest>(again.start());
}

IoResult<bool> Scheduler::complete(StartedTest started,
                                   CompletedTest&& completed) {
  started.finish(completed);
  // A test that ended its thread: the tests waiting for one get another.
  if (pool_) pool_->replace_lost();
  if (!failed_attempts_.empty()) {
    if (auto failed = failed_attempts_.find(completed.id.value);
        failed != failed_attempts_.end()) {
      completed.retried = std::move(failed->second);
      failed_attempts_.erase(failed);
    }
  }
  const bool stop = opts_.fail_fast && completed.result.is_failure();
  ZOLT_TRY(sink_.notify(TestEvent::completed(std::move(completed))));
  return stop;
}

IoResult<bool> Scheduler::run_tests(std::size_t concurrency) {
  // A test thread that finds no test waiting, and the scheduler waiting
  // for a result, look again for a moment before they sleep: each test is
  // handed over and its result taken while the other side is still awake,
  // which saves both the system calls of sleeping and waking and the delay
  // of being woken. With fewer test threads than processors they just look.
  // With as many, a test thread gives the processor to any thread ready to
  // run between looks, so that the one it waits for is not kept from it: a
  // processor left idle sleeps, and waking one (on a virtual machine above
  // all) costs far more than the look. The scheduler then sleeps at once:
  // its looks, however brief, took processor time the test threads and the
  // supervisor had a use for, more than its sleeping costs.
  const std::optional<std::size_t> processors = available_parallelism();
  const Spin spin = !processors                 ? Spin{}
                    : concurrency < *processors ? Spin{HANDOFF_SPIN, false}
                                                : Spin{SHARED_HANDOFF_SPIN, true};
  channel_.second.spin_for(spin.yields ? Spin{} : spin);
  if (!opts_.fresh_threads) pool_.emplace(concurrency, spin);
  auto stopped = concurrency == 1 ? run_serial() : run_parallel(concurrency);
  // Threads still running tests after an early stop are let go.
  pool_.reset();
  return stopped;
}

IoResult<bool> Scheduler::run_serial() {
  while (has_next()) {
    PreparedTest test = take_next();
    ZOLT_TRY(sink_.notify(TestEvent{TestEvent::Wait{test.desc(), test.id()}}));
    const Instant started_at = Instant::now();
    StartedTest started = test.start();
    if (tests_are_quick_) prepare_next();
    std::optional<CompletedTest> completed = receive(std::nullopt);
    for (;;) {
      auto again = retry(started, *completed);
      if (!again) return Err{std::move(again).error()};
      if (!again.value()) break;
      started = std::move(*again.value());
      completed = receive(std::nullopt);
    }
    tests_are_quick_ = started_at.elapsed() < QUICK_TEST;
    auto stop = complete(std::move(started), std::move(*completed));
    if (!stop || stop.value()) return stop;
  }
  return false;
}

IoResult<bool> Scheduler::run_parallel(std::size_t concurrency) {
  RunningList running;
  std::deque<TimeoutEntry> timeout_queue;
  // Whether tests may wait in the pool's queue.
  const bool queues_ahead = pool_ && !opts_.fail_fast && !opts_.starts_timed;
  // Results taken from the channel and not handled yet: while tests are
  // quick, the channel holds several at once, and they are taken together.
  Receiver<TestOutcome>::Values results(false);
  while (!running.empty() || has_next()) {
    const std::size_t quick_ahead =
        std::min(QUEUED_AHEAD, FIRST_QUEUED_AHEAD + completed_);
    const std::size_t in_flight =
        concurrency + (!queues_ahead      ? 0
                       : tests_are_quick_ ? quick_ahead
                       : tests_are_short_ ? SHORT_QUEUED_AHEAD
                                          : 0);
    if (running.size() < in_flight && has_next()) {
      const TestThreadPool::Batch batch(pool());
      // Tests handed to the pool together start together, within
      // microseconds; a test that got a thread of its own, or ran on this
      // one, took longer to start.
      Instant started_at = Instant::now();
      std::optional<Instant> deadline = started_at.checked_add(warning_time_);
      while (running.size() < in_flight && has_next()) {
        if (!deadline) panic_here("overflow when adding duration to instant");
        PreparedTest test = take_next();
        ZOLT_TRY(
            sink_.notify(TestEvent{TestEvent::Wait{test.desc(), test.id()}}));
        StartedTest started = test.start();
        const bool queued = started.pooled;
        running.add(RunningTest{test.id(), std::move(started), started_at});
        timeout_queue.push_back(TimeoutEntry{test.id(), *deadline});
        if (!queued) {
          started_at = Instant::now();
          deadline = started_at.checked_add(warning_time_);
        }
      }
    }
    if (tests_are_quick_) prepare_next();

    while (results.empty()) {
      // A result that need not wake the scheduler may still come after the
      // last one that does (a long test taken from a long queue): it is
      // looked for after a short while.
      const Instant now = Instant::now();
      std::optional<Instant> until;
      if (queues_ahead) until = now.checked_add(QUIET_RESULT_DELAY);
      if (!timeout_queue.empty()) {
        const Instant due = std::max(timeout_queue.front().deadline, now);
        until = until ? std::min(*until, due) : due;
      }
      (void)receive_all(results, until);
      if (timeout_queue.empty()) continue;
      for (auto& [id, desc] :
           get_timed_out_tests(running, timeout_queue, warning_time_)) {
        ZOLT_TRY(
            sink_.notify(TestEvent{TestEvent::Timeout{std::move(desc), id}}));
      }
    }
    // Up to a stretch of the results taken are handled before more tests
    // start: those start together, while the threads still have the tests
    // queued before them to run.
    for (std::size_t handled = 0;
         !results.empty() && handled < HANDLED_BEFORE_REFILL; ++handled) {
      // Taken out of the queue, which drops what is left of it after.
      CompletedTest completed = std::move(results.front()).take();
      struct Drop {
        Receiver<TestOutcome>::Values& results;
        ~Drop() { results.drop_front(); }
      } drop{results};
      RunningTest* it = running.find(completed.id);
      if (it == nullptr) panic_here("a result arrived for no running test");
      // A queued test's time since it was started includes its wait.
      const Duration took =
          completed.exec_time.value_or(it->started_at.elapsed());
      tests_are_quick_ = took < QUICK_TEST;
      tests_are_short_ = took < SHORT_TEST;
      auto again = retry(it->started, completed);
      if (!again) return Err{std::move(again).error()};
      if (again.value()) {
        it->started = std::move(*again.value());
        continue;
      }
      StartedTest finished = running.remove(it).started;
      if (completed_ < QUEUED_AHEAD) ++completed_;
      auto stop = complete(std::move(finished), std::move(completed));
      if (!stop) return stop;
      if (stop.value()) {
        keep_open(std::move(channel_.second));
        return true;
      }
    }
  }
  return false;
}

IoResult<> Scheduler::run_benches() {
  for (auto& [id, bench] : benches_) {
    if (left_out(id)) continue;
    ZOLT_TRY(sink_.notify(TestEvent{TestEvent::Wait{bench.desc, id}}));
    sink_.before_busy();
    StartedTest started =
        run_test(opts_, false, id, take(bench), mode_, channel_.first);
    std::optional<CompletedTest> completed = receive(std::nullopt);
    ZOLT_TRY(complete(std::move(started), std::move(*completed)));
  }
  return {};
}

}  // namespace

namespace {

// The tests the filters keep, benchmarks made run-once tests unless they
// are measured.
std::vector<TestDescAndFn> filtered_tests(const TestOpts& opts,
                                          TestList tests) {
  std::vector<TestDescAndFn> filtered = filter_tests(opts, std::move(tests));
  if (!opts.run_benchmarks) {
    filtered = convert_benchmarks_to_tests(std::move(filtered));
  }
  return filtered;
}

// Orders a shard's tests as the whole run's shuffle orders them: every
// shard runs its part of one order. `names` are the padded names of the
// whole selection's tests (not its benchmarks), `member` tells which of them
// are the shard's; `tests` are the shard's, in selection order.
void shuffle_shard(std::uint64_t seed, const std::vector<TestName>& names,
                   const std::vector<bool>& member,
                   std::vector<std::pair<TestId, TestDescAndFn>>& tests) {
  const std::vector<std::size_t> order = shuffled_order(seed, names);
  std::vector<std::size_t> position(names.size());
  for (std::size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
  std::vector<std::size_t> rank;
  rank.reserve(tests.size());
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (member[j]) rank.push_back(position[j]);
  }
  std::vector<std::size_t> by_rank(tests.size());
  for (std::size_t i = 0; i < by_rank.size(); ++i) by_rank[i] = i;
  std::sort(by_rank.begin(), by_rank.end(),
            [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  std::vector<std::pair<TestId, TestDescAndFn>> ordered;
  ordered.reserve(tests.size());
  for (std::size_t i : by_rank) ordered.push_back(std::move(tests[i]));
  tests = std::move(ordered);
}

}  // namespace

FilteredTests select_tests(const TestOpts& opts, TestList tests) {
  std::vector<TestDescAndFn> filtered = filtered_tests(opts, std::move(tests));
  if (opts.shard) {
    const std::vector<bool> member = shard_members(filtered, *opts.shard);
    return partition_tests(std::move(filtered), &member);
  }
  return partition_tests(std::move(filtered));
}

IoResult<PreparedRun> prepare_run(const TestOpts& opts, TestList tests,
                                  EventSink& sink) {
  const std::size_t initial_count = tests.tests.size();
  const std::optional<std::uint64_t> seed = get_shuffle_seed(opts);
  std::vector<TestDescAndFn> filtered = filtered_tests(opts, std::move(tests));
  PreparedRun run;
  if (opts.shard) {
    const std::vector<bool> member = shard_members(filtered, *opts.shard);
    // Of the other shards' tests only the names stay, for the order.
    std::vector<TestName> names;
    std::vector<bool> test_member;
    if (seed) {
      for (std::size_t i = 0; i < filtered.size(); ++i) {
        if (filtered[i].function.is_bench()) continue;
        names.push_back(aligned_name(filtered[i]));
        test_member.push_back(member[i]);
      }
    }
    run.parts = partition_tests(std::move(filtered), &member);
    if (seed) shuffle_shard(*seed, names, test_member, run.parts.tests);
    if (seed && opts.repeat.repeats()) {
      run.shard_names = std::move(names);
      run.shard_member = std::move(test_member);
    }
  } else {
    run.parts = partition_tests(std::move(filtered));
    if (seed) shuffle_tests(*seed, run.parts.tests);
  }
  run.shuffle_seed = seed;
  const std::size_t kept = run.parts.total_len();
  ZOLT_TRY(
      sink.notify(TestEvent{TestEvent::FilteredOut{initial_count - kept}}));
  ZOLT_TRY(sink.notify(TestEvent{TestEvent::Filtered{kept, seed}}));

  run.concurrency = opts.test_threads
                        ? static_cast<std::size_t>(*opts.test_threads)
                        : get_concurrency();
  return run;
}

namespace {

IoResult<> run_scheduler(Scheduler& scheduler, const TestOpts& opts,
                         std::size_t concurrency) {
  auto stopped = scheduler.run_tests(concurrency);
  if (!stopped) return Err{std::move(stopped).error()};
  if (stopped.value() || !opts.run_benchmarks) return {};
  return scheduler.run_benches();
}

}  // namespace

IoResult<> execute_run(const TestOpts& opts, FilteredTests parts,
                       std::size_t concurrency, EventSink& sink,
                       Duration warning_time) {
  Scheduler scheduler(opts, parts, sink, warning_time);
  return run_scheduler(scheduler, opts, concurrency);
}

bool moved_out_of_list(const TestFn& fn, bool runs_again) noexcept {
  if (runs_again) return false;
  return std::visit(
      Overloaded{
          [](const TestFn::DynamicTest& t) { return !t.fn.destroys_trivially(); },
          [](const TestFn::DynamicBench& b) { return !b.fn.destroys_trivially(); },
          [](const TestFn::DynamicBenchAsTest& b) {
            return !b.fn.destroys_trivially();
          },
          [](const auto&) { return false; },
      },
      fn.value);
}

bool kept_run_writes_list(const TestOpts& opts, bool destroys_trivially) {
  return !opts.repeat.runs_again() && !destroys_trivially;
}

bool destroys_trivially(const FilteredTests& parts) {
  for (const auto* list : {&parts.tests, &parts.benches}) {
    for (const auto& entry : *list) {
      if (moved_out_of_list(entry.second.function, false)) return false;
    }
  }
  return true;
}

IoResult<> execute_kept_run(const TestOpts& opts, FilteredTests& parts,
                            const KeptRun& kept, std::size_t concurrency,
                            EventSink& sink) {
  Scheduler scheduler(opts, parts, sink,
                      Duration::from_secs(TEST_WARN_TIMEOUT_S), &kept);
  return run_scheduler(scheduler, opts, concurrency);
}

std::uint64_t round_seed(std::uint64_t seed, std::uint32_t round) {
  return seed + (round - std::uint64_t{1});
}

std::vector<std::size_t> shuffled_places(const PreparedRun& run,
                                         std::uint64_t seed) {
  const auto& tests = run.parts.tests;
  // Ids number the selection in list order, as it was before any shuffle.
  std::vector<std::size_t> by_id(tests.size());
  for (std::size_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(), [&](std::size_t a, std::size_t b) {
    return tests[a].first.value < tests[b].first.value;
  });
  std::vector<std::size_t> places;
  places.reserve(tests.size());
  if (run.shard_names.empty()) {
    std::vector<TestName> names;
    names.reserve(tests.size());
    for (std::size_t i : by_id) names.push_back(tests[i].second.desc.name);
    for (std::size_t k : shuffled_order(seed, names))
      places.push_back(by_id[k]);
    return places;
  }
  // A shard: its part of the whole selection's order.
  const std::vector<std::size_t> order = shuffled_order(seed, run.shard_names);
  std::vector<std::size_t> mine(run.shard_names.size(), tests.size());
  std::size_t next = 0;
  for (std::size_t j = 0; j < mine.size() && next < by_id.size(); ++j) {
    if (run.shard_member[j]) mine[j] = by_id[next++];
  }
  for (std::size_t j : order) {
    if (mine[j] != tests.size()) places.push_back(mine[j]);
  }
  return places;
}

namespace {

// Passes events on and notes whether a test failed since it was last asked.
class RoundSink final : public EventSink {
 public:
  explicit RoundSink(EventSink& sink) : sink_(sink) {}

  IoResult<> notify(TestEvent event) override {
    if (const auto* c = std::get_if<TestEvent::Completed>(&event.value)) {
      if (c->test.result.is_failure()) failed_ = true;
    }
    return sink_.notify(std::move(event));
  }
  std::optional<Instant> wake_by() override { return sink_.wake_by(); }
  void before_busy() override { sink_.before_busy(); }
  bool failed() const { return failed_; }

 private:
  EventSink& sink_;
  bool failed_ = false;
};

}  // namespace

IoResult<> execute_prepared(const TestOpts& opts, PreparedRun& run,
                            EventSink& sink) {
  if (!opts.repeat.runs_again()) {
    return execute_run(opts, std::move(run.parts), run.concurrency, sink);
  }
  // Tests that run again are taken from the list each time, and those a
  // fail-fast stop leaves running refer to it: it stays for good. Runs on
  // other threads may keep theirs at the same time.
  static auto* kept_runs = new std::vector<std::unique_ptr<PreparedRun>>;
  static std::mutex kept_runs_mutex;
  PreparedRun* kept_run = nullptr;
  {
    std::lock_guard lock(kept_runs_mutex);
    kept_run =
        kept_runs->emplace_back(std::make_unique<PreparedRun>(std::move(run)))
            .get();
  }
  PreparedRun& kept = *kept_run;
  RoundSink rounds(sink);
  const std::uint32_t count = opts.repeat.rounds;
  for (std::uint32_t round = 1; round <= count; ++round) {
    KeptRun plan;
    std::optional<std::uint64_t> seed = kept.shuffle_seed;
    if (seed) {
      seed = round_seed(*seed, round);
      // The first round's order is the list's.
      if (round > 1) plan.order = shuffled_places(kept, *seed);
    }
    if (count > 1) {
      ZOLT_TRY(sink.notify(TestEvent{TestEvent::Round{round, count, seed}}));
    }
    ZOLT_TRY(
        execute_kept_run(opts, kept.parts, plan, kept.concurrency, rounds));
    if (rounds.failed() && (opts.repeat.until_fail || opts.fail_fast)) break;
  }
  return {};
}

IoResult<> run_tests(const TestOpts& opts, TestList tests,
                     const EventCallback& notify_about_test_event) {
  CallbackSink sink(notify_about_test_event);
  auto prepared = prepare_run(opts, std::move(tests), sink);
  if (!prepared) return Err{std::move(prepared).error()};
  return execute_prepared(opts, prepared.value(), sink);
}

}  // namespace zolt::test
