#include "core/run_test.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "bench/bench.hpp"
#include "core/one_test.hpp"
#include "core/run_bench.hpp"
#include "platform/capture.hpp"
#include "platform/crash.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "zolt/test/main.hpp"

namespace zolt::test {

namespace detail {
// Every test body is entered through this frame. It is never inlined and
// does not end in a tail call, so it stays on the stack while the body runs
// and a short backtrace can stop at it. A benchmark run as a test runs once.
[[gnu::noinline]] void begin_short_backtrace(TestFn& fn) {
  std::visit(Overloaded{
                 [](TestFn::StaticTest& t) { t.fn(); },
                 [](TestFn::StaticBenchAsTest& t) { run_once(t.fn); },
                 [](TestFn::DynamicTest& t) { t.fn(); },
                 [](TestFn::DynamicBenchAsTest& t) { run_once(t.fn); },
                 // Benchmarks are measured on the calling thread instead.
                 [](auto&) {},
             },
             fn.value);
  asm volatile("" ::: "memory");
}
}  // namespace detail

namespace {

constexpr std::size_t DEFAULT_STACK_SIZE = 2 * 1024 * 1024;

bool is_dynamic(const TestFn& fn) {
  return std::holds_alternative<TestFn::DynamicTest>(fn.value) ||
         std::holds_alternative<TestFn::DynamicBenchAsTest>(fn.value);
}

TestBeganHook began_hook = nullptr;

void note_began(TestId id) noexcept {
  if (began_hook != nullptr) began_hook(id);
}

void send_or_panic(const Sender<TestOutcome>& sender, CompletedTest t) {
  if (!sender.send(std::move(t))) {
    panic_here("the scheduler stopped receiving test results");
  }
}

std::vector<unsigned char> to_bytes(std::string_view s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

// What a test's output and its checks go to while it runs. They stay on the
// thread that ran it, for the next test there: the scheduler's thread never
// reads them, and a job that carried them came back to it written all over,
// from the other processor's cache. A test whose threads still hold them
// (one it left running) leaves them to those: the next test gets new ones.
struct TestScratch {
  CaptureBuffer capture;
  TestContext context;
  // The job of a test whose threads held these when it ended: the context
  // views its name there.
  std::shared_ptr<const TestJob> job;
};

std::shared_ptr<TestScratch> scratch_for_test() {
  thread_local std::shared_ptr<TestScratch> kept;
  if (kept && kept.use_count() == 1) {
    // As new, where it is.
    TestScratch* s = kept.get();
    s->~TestScratch();
    ::new (static_cast<void*>(s)) TestScratch();
  } else {
    kept = std::make_shared<TestScratch>();
  }
  return kept;
}

// The result goes back without its descriptor, which the scheduler still
// holds in the job (StartedTest::finish).
CompletedTest run_test_in_process(const std::shared_ptr<TestJob>& shared) {
  TestJob& job = *shared;
  // A crash or an exit on this thread, or on one the test starts, is the
  // test's.
  const ScopedTestTag tag(static_cast<std::uint32_t>(job.id.value));
  note_began(job.id);
  const std::shared_ptr<TestScratch> scratch = scratch_for_test();
  TestContext& context = scratch->context;
  CaptureHandle buffer;
  if (!job.nocapture) {
    // Threads the test starts keep the capture alive.
    buffer = CaptureHandle(scratch, &scratch->capture);
    set_output_capture(buffer);
  }
  // And its context.
  context.set_owner(std::shared_ptr<TestContext>(scratch, &context));
  // Reports written to files show every test's time, whatever the console
  // shows.
  const Instant start = Instant::now();
  // A body that ends its thread (pthread_exit, a cancellation) unwinds
  // through here: the test fails, with what it printed.
  struct EndsThread {
    TestJob& job;
    TestContext& context;
    const CaptureHandle& buffer;
    const Instant& start;
    bool armed = true;
    ~EndsThread() {
      if (!armed) return;
      if (buffer) set_output_capture(nullptr);
      (void)context.take_failures();
      (void)context.take_skip();
      std::vector<unsigned char> output = buffer ? buffer->copy()
                                                 : std::vector<unsigned char>{};
      static constexpr std::string_view note =
          "the test ended its own thread (pthread_exit or a cancellation)";
      (void)job.sender.send(CompletedTest{
          job.id, TestDesc{},
          TestResult{TestResult::FailedWithMessage{std::string(note)}},
          start.elapsed(), std::move(output),
          FailureDetail{FailureKind::Exit, std::string(note), std::string(note)}});
    }
  } ends_thread{job, context, buffer, start};
  BodyEnd end = run_body([&job] { detail::begin_short_backtrace(job.fn); },
                         job.desc, context);
  ends_thread.armed = false;
  const std::optional<TestExecTime> exec_time = start.elapsed();
  // A dynamic body is called once: its captures go now, while whatever
  // their destructors print still belongs to the test.
  job.fn = TestFn{TestFn::StaticTest{nullptr}};
  if (buffer) set_output_capture(nullptr);
  // Held by more than this thread (its own and this test's handles): a
  // thread the test started has them still.
  if (scratch.use_count() > (buffer ? 3 : 2)) scratch->job = shared;
  TestResult result = judge_body(job.desc, end, job.time_opts, exec_time);
  job.skip_reason = end.skip_reason;
  end.panic.reset();
  // A wrong or missing expected panic says so in its own message.
  std::optional<FailureDetail> failure;
  if (std::holds_alternative<TestResult::Failed>(result.value)) {
    failure = std::move(end.failure);
  }
  std::vector<unsigned char> output =
      buffer ? buffer->copy() : std::vector<unsigned char>{};
  if (end.suspicion) {
    run_again_alone(job.desc.name.as_slice(), end.suspicion, result, failure,
                    output);
  }
  return CompletedTest{job.id, TestDesc{}, std::move(result), exec_time,
                       std::move(output), std::move(failure)};
}

CompletedTest spawn_test_subprocess(TestJob& job) {
  const ScopedTestTag tag(static_cast<std::uint32_t>(job.id.value));
  note_began(job.id);
  const std::vector<std::string> args = process_args();
  const std::string program = args.empty() ? std::string() : args[0];
  std::vector<std::pair<std::string, std::string>> env = {
      {"__ZOLT_TEST_INVOKE", std::string(job.desc.name.as_slice())}};
  if (job.run_benchmarks) env.emplace_back("__ZOLT_TEST_BENCH_BENCHMARKS", "1");
  const Instant start = Instant::now();
  auto child = run_child(program, env, !job.nocapture);
  TestResult result;
  std::optional<TestExecTime> exec_time;
  std::vector<unsigned char> output;
  if (!child) {
    result.value = TestResult::Failed{};
    output = to_bytes("Failed to spawn " + program +
                      " as child for test: " + child.error().describe());
  } else {
    exec_time = start.elapsed();
    ChildOutput& out = child.value();
    output = to_bytes(out.stdout_bytes);
    if (!output.empty() && output.back() != '\n') output.push_back('\n');
    write_stderr_delimiter(output, job.desc.name);
    output.insert(output.end(), out.stderr_bytes.begin(),
                  out.stderr_bytes.end());
    result =
        get_result_from_exit_code(job.desc, out.status, job.time_opts, exec_time);
    // A child that skipped the test said why.
    if (std::holds_alternative<TestResult::Ignored>(result.value)) {
      job.skip_reason = keep_text(std::move(out.note));
    }
  }
  return CompletedTest{job.id, TestDesc{}, std::move(result), exec_time,
                       std::move(output)};
}

// Runs the job and gives back its result, not sent yet.
CompletedTest run_job_held(const std::shared_ptr<TestJob>& job) {
  if (job->mode == ExecutionMode::InProcess) return run_test_in_process(job);
  return spawn_test_subprocess(*job);
}

void run_job(const std::shared_ptr<TestJob>& job) {
  send_or_panic(job->sender, run_job_held(job));
}

// A passing test that reached its critical time fails with --ensure-time.
TestResult apply_time_limit(TestResult result, const TestDesc& desc,
                            const std::optional<TestTimeOptions>& time_opts,
                            const std::optional<TestExecTime>& exec_time) {
  if (std::holds_alternative<TestResult::Passed>(result.value) && time_opts &&
      exec_time && time_opts->error_on_excess &&
      time_opts->is_critical(desc, *exec_time)) {
    return TestResult{TestResult::FailedTimeLimit{}};
  }
  return result;
}

}  // namespace

void set_test_began_hook(TestBeganHook hook) noexcept { began_hook = hook; }

std::size_t test_stack_size() {
  static const std::size_t size = [] {
    if (auto v = env_var("ZOLT_MIN_STACK")) {
      if (auto n = parse_u64(*v)) return static_cast<std::size_t>(n.value());
    }
    return DEFAULT_STACK_SIZE;
  }();
  return size;
}

TestResult calc_result(const TestDesc& desc,
                       const std::optional<PanicPayload>& outcome,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time) {
  using Kind = ShouldPanic::Kind;
  const Kind kind = desc.should_panic.kind;
  // A plain pass, as most tests come to, made once.
  if (kind == Kind::No && !outcome && !(time_opts && time_opts->error_on_excess)) {
    return TestResult{TestResult::Passed{}};
  }
  TestResult result;
  if (kind == Kind::No) {
    result.value = outcome ? TestResult::Value(TestResult::Failed{})
                           : TestResult::Value(TestResult::Passed{});
  } else if (!outcome) {
    std::string msg = "test did not panic as expected";
    if (!desc.source_path.empty()) {
      msg += " at " + std::string(desc.source_path) + ':' +
             std::to_string(desc.start_line) + ':' +
             std::to_string(desc.start_col);
    }
    result.value = TestResult::FailedWithMessage{std::move(msg)};
  } else if (kind == Kind::Yes) {
    result.value = TestResult::Passed{};
  } else if (const auto text = outcome->text()) {
    if (text->find(desc.should_panic.expected) != std::string_view::npos) {
      result.value = TestResult::Passed{};
    } else {
      result.value = TestResult::FailedWithMessage{
          "panic did not contain expected string\n      panic message: " +
          quoted(*text) +
          "\n expected substring: " + quoted(desc.should_panic.expected)};
    }
  } else {
    const auto& other = std::get<PanicPayload::Other>(outcome->value);
    result.value = TestResult::FailedWithMessage{
        "expected panic with string value,\n found non-string value: `" +
        other.type_name + "`\n     expected substring: " +
        quoted(desc.should_panic.expected)};
  }
  return apply_time_limit(std::move(result), desc, time_opts, exec_time);
}

TestResult get_result_from_exit_code(
    const TestDesc& desc, const ExitStatus& status,
    const std::optional<TestTimeOptions>& time_opts,
    const std::optional<TestExecTime>& exec_time) {
  TestResult result = std::visit(
      Overloaded{
          [](const ExitStatus::Code& c) {
            if (c.code == CHILD_PASSED) return TestResult{TestResult::Passed{}};
            if (c.code == CHILD_SKIPPED) return TestResult{TestResult::Ignored{}};
            return TestResult{TestResult::FailedWithMessage{
                "got unexpected return code " + std::to_string(c.code)}};
          },
          [](const ExitStatus::Signal& s) {
            if (s.signal == 6) return TestResult{TestResult::Failed{}};
            return TestResult{TestResult::FailedWithMessage{
                "child process exited with signal " +
                std::to_string(s.signal)}};
          },
      },
      status.value);
  return apply_time_limit(std::move(result), desc, time_opts, exec_time);
}

bool TestJob::wait_for_turn() noexcept {
  // Its turn comes when a running test ends, which may be long: it sleeps
  // at once.
  return turn.wait_while(Wait, Duration{}) == Run;
}

void TestJob::give_turn(Turn t) noexcept { turn.store(t); }

void TestJob::end() noexcept { ended.store(1); }

namespace {

// How long the scheduler waits for a pool's thread to be done with a test
// whose result came, before it sleeps: the thread is done a moment after it
// sent the result, and sleeping and being woken cost system calls.
constexpr Duration HANDOVER_SPIN = Duration::from_nanos(20'000);

}  // namespace

// What a pool's threads share with it. The threads keep it alive: a run
// that stopped early lets go of threads still running a test.
struct TestThreadPool::Shared
    : std::enable_shared_from_this<TestThreadPool::Shared> {
  struct Member {
    Thread thread;
    // The thread is in a test: set before it looks whether the pool stops,
    // so that a pool that stops either sees it in the test or is seen.
    std::atomic<bool> in_test{false};
    // The thread ended (its test ended it, or left it unfit) and waits to
    // be joined.
    bool gone = false;
  };

  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<TestJob>> queue;
  // The queue's length, read without the lock by a thread that spins.
  std::atomic<std::size_t> queued{0};
  std::vector<std::unique_ptr<Member>> members;
  std::size_t max_threads = 1;
  // How a thread that finds no test looks for the next before it sleeps.
  Spin spin{};
  std::size_t live = 0;
  // live == max_threads, read without the lock by the submitting thread.
  std::atomic<bool> full{false};
  std::size_t idle = 0;
  // Set under the lock; read without it between the tests a thread took.
  std::atomic<bool> stopping{false};
  // Threads that a run stopped early left running their tests.
  std::vector<std::unique_ptr<Member>> let_go;
  // A thread left the pool since the scheduler last replaced one.
  std::atomic<bool> lost{false};
  // Tests submitted in a batch, not queued yet; only the submitting thread
  // touches them.
  bool staging = false;
  std::vector<std::shared_ptr<TestJob>> staged;

  // Wakes `n` sleeping threads (all of them for more than one).
  void wake(std::size_t n);
  void serve(Member& me);
  // Takes the next jobs into `taken` (in order): one, or while many wait,
  // a few, so that the lock is taken once for them. Empty when the thread
  // is to end. Holds the lock.
  void next(std::deque<std::shared_ptr<TestJob>>& taken,
            std::unique_lock<std::mutex>& lock);
  // The calling thread leaves the pool; the jobs it took and did not begin
  // go back to the front of the queue.
  void leave(Member& me, std::deque<std::shared_ptr<TestJob>>& taken) noexcept;
  // Joins the threads that ended. Holds the lock.
  void reap();
  // Starts one more thread; false when the system's thread limit refuses
  // it. Holds the lock.
  bool add_thread();
};

namespace {

// At most this many jobs a thread takes at once: each waits behind the
// ones before it, where another thread might have begun it. Only while
// more than this many wait for each thread.
constexpr std::size_t TAKEN_AT_ONCE = 8;

}  // namespace

void TestThreadPool::Shared::next(std::deque<std::shared_ptr<TestJob>>& taken,
                                  std::unique_lock<std::mutex>& lock) {
  if (queue.empty() && !stopping.load(std::memory_order_relaxed) &&
      spin.time != Duration{}) {
    lock.unlock();
    (void)spin_until(
        [&] { return queued.load(std::memory_order_acquire) != 0; }, spin);
    lock.lock();
  }
  while (queue.empty() && !stopping.load(std::memory_order_relaxed)) {
    ++idle;
    work.wait(lock);
    --idle;
  }
  if (queue.empty()) return;
  const std::size_t threads = live == 0 ? 1 : live;
  const std::size_t n =
      queue.size() > TAKEN_AT_ONCE * threads ? TAKEN_AT_ONCE : 1;
  for (std::size_t i = 0; i < n; ++i) {
    taken.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  queued.store(queue.size(), std::memory_order_relaxed);
}

void TestThreadPool::Shared::leave(
    Member& me, std::deque<std::shared_ptr<TestJob>>& taken) noexcept {
  std::lock_guard lock(mutex);
  me.gone = true;
  --live;
  full.store(false, std::memory_order_relaxed);
  lost.store(true, std::memory_order_release);
  if (stopping.load(std::memory_order_relaxed)) {
    taken.clear();
    return;
  }
  while (!taken.empty()) {
    queue.push_front(std::move(taken.back()));
    taken.pop_back();
  }
  queued.store(queue.size(), std::memory_order_release);
}

void TestThreadPool::Shared::reap() {
  std::erase_if(members, [](const std::unique_ptr<Member>& m) {
    if (!m->gone) return false;
    (void)m->thread.join();
    return true;
  });
}

void TestThreadPool::Shared::serve(Member& me) {
  const ThreadSettings settings = ThreadSettings::of_current_thread();
  // Inherited from the thread that made this one (the spawn hook): each
  // test that sets its own capture leaves this one again.
  const CaptureHandle inherited = current_output_capture();
  std::string name;
  // The jobs taken and not begun, and the results not sent yet: those of
  // jobs taken together go together, unless one failed.
  std::deque<std::shared_ptr<TestJob>> taken;
  std::vector<TestOutcome> results;
  // The job whose sender sends them, kept until they are sent.
  std::shared_ptr<TestJob> sending_with;
  const auto send_results = [&](bool wake) {
    if (results.empty()) return;
    // Results that leave few tests queued wake the scheduler: it has more
    // to start.
    wake = wake || queued.load(std::memory_order_relaxed) <= QUIET_ABOVE;
    (void)sending_with->sender.send_all(results, wake);
    sending_with.reset();
  };
  std::unique_lock lock(mutex);
  for (;;) {
    next(taken, lock);
    if (taken.empty()) return;
    lock.unlock();
    // The jobs were written on the scheduler's processor: those behind the
    // first are fetched while it runs.
    for (std::size_t i = 1; i < taken.size(); ++i) {
      const auto* bytes = reinterpret_cast<const char*>(taken[i].get());
      for (std::size_t at = 0; at < sizeof(TestJob); at += 64) {
        __builtin_prefetch(bytes + at);
      }
    }
    while (!taken.empty()) {
      me.in_test.store(true, std::memory_order_seq_cst);
      if (stopping.load(std::memory_order_seq_cst)) {
        // Tests not begun yet are dropped with the rest of the queue.
        me.in_test.store(false, std::memory_order_relaxed);
        taken.clear();
        break;
      }
      std::shared_ptr<TestJob> job = std::move(taken.front());
      taken.pop_front();
      if (sending_with && !sending_with->sender.same_channel(job->sender)) {
        send_results(true);
      }
      if (!sending_with) sending_with = job;
      job->began_at = Instant::now();
      job->began.store(true, std::memory_order_release);
      name.assign(job->desc.name.as_slice());
      set_current_thread_name(name);
      // A test that ends this thread (pthread_exit, a cancellation)
      // unwinds through here, and so does a thread ended by a cancellation
      // its test left pending: the thread leaves the pool, and gives back
      // the jobs it took, before it lets the scheduler go on, so that the
      // scheduler finds it gone. The results go last of all: once the
      // job's is sent, the thread is done with it, and the scheduler takes
      // the job back without waiting for the thread.
      struct Leaving {
        Shared& pool;
        Member& me;
        TestJob& job;
        std::deque<std::shared_ptr<TestJob>>& taken;
        std::vector<TestOutcome>& results;
        bool stays = false;
        ~Leaving() {
          if (!stays) {
            pool.leave(me, taken);
            job.end();
            me.in_test.store(false, std::memory_order_release);
            if (!results.empty()) (void)job.sender.send_all(results, true);
            results.clear();
          }
        }
      };
      bool failed = false;
      {
        Leaving leaving{*this, me, *job, taken, results};
        try {
          CompletedTest done = run_job_held(job);
          failed = done.result.is_failure();
          results.push_back(TestOutcome::without_desc(std::move(done)));
        } catch (...) {
          if (caught_thread_end()) throw;
          // The harness itself failed around the test (out of memory): the
          // test fails, and the scheduler still hears of it.
          (void)current_exception_payload(true, Location{"<unknown>", 0, 0});
          job->panicked = true;
          failed = true;
          results.push_back(CompletedTest{job->id, TestDesc{},
                                          TestResult{TestResult::Failed{}},
                                          std::nullopt, {}});
        }
        (void)set_output_capture(inherited);
        // The thread as it was before the test; one that cannot be leaves.
        if (!settings.restore()) return;
        // A cancellation the test asked for and put off ends the thread
        // now, not the next test.
        ::pthread_testcancel();
        leaving.stays = true;
      }
      job->end();
      me.in_test.store(false, std::memory_order_release);
      // A failure wakes the scheduler at once, whatever follows.
      if (failed || taken.empty()) send_results(failed);
    }
    lock.lock();
  }
}

TestThreadPool::TestThreadPool(std::size_t threads, Spin spin)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = threads == 0 ? 1 : threads;
  shared_->spin = spin;
}

TestThreadPool::~TestThreadPool() {
  std::vector<std::unique_ptr<Shared::Member>> ending;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping.store(true, std::memory_order_seq_cst);
    shared_->queue.clear();
    shared_->queued.store(0, std::memory_order_relaxed);
    for (auto& m : shared_->members) {
      // A thread done with its test is waited for; one still in its test
      // is not.
      if (m->in_test.load(std::memory_order_seq_cst)) {
        m->thread.detach();
        shared_->let_go.push_back(std::move(m));
      } else {
        ending.push_back(std::move(m));
      }
    }
    shared_->members.clear();
  }
  shared_->work.notify_all();
  for (auto& m : ending) (void)m->thread.join();
}

TestThreadPool::Batch::Batch(TestThreadPool* pool) : pool_(pool) {
  if (pool_ == nullptr) return;
  Shared& sh = *pool_->shared_;
  // Without every thread there, a test may need one made, or the caller
  // may have to run it: those are submitted one at a time.
  sh.staging = sh.full.load(std::memory_order_relaxed) &&
               !sh.lost.load(std::memory_order_acquire);
}

TestThreadPool::Batch::~Batch() {
  if (pool_ == nullptr) return;
  Shared& sh = *pool_->shared_;
  sh.staging = false;
  if (sh.staged.empty()) return;
  std::unique_lock lock(sh.mutex);
  for (std::shared_ptr<TestJob>& job : sh.staged) {
    job->waits_behind = sh.idle <= sh.queue.size();
    sh.queue.push_back(std::move(job));
  }
  sh.staged.clear();
  sh.queued.store(sh.queue.size(), std::memory_order_release);
  const std::size_t n =
      sh.queue.size() >= WAKE_FOR_QUEUED ? std::min(sh.idle, sh.queue.size())
                                         : 0;
  lock.unlock();
  sh.wake(n);
}

bool TestThreadPool::submit(std::shared_ptr<TestJob> job) {
  if (shared_->staging) {
    shared_->staged.push_back(std::move(job));
    return true;
  }
  std::unique_lock lock(shared_->mutex);
  // Threads that ended wait to be joined only after one left.
  if (shared_->lost.load(std::memory_order_acquire)) shared_->reap();
  if (shared_->idle > shared_->queue.size() ||
      shared_->live >= shared_->max_threads) {
    job->waits_behind = shared_->idle <= shared_->queue.size();
    shared_->queue.push_back(std::move(job));
    shared_->queued.store(shared_->queue.size(), std::memory_order_release);
    // A sleeping thread is woken for several tests at once, or when the
    // caller is about to wait (wake_idle): waking one costs more than a
    // quick test.
    const bool wake =
        shared_->idle > 0 && shared_->queue.size() >= WAKE_FOR_QUEUED;
    lock.unlock();
    if (wake) shared_->work.notify_one();
    return true;
  }
  // The system's thread limit: the threads there are run it.
  if (!shared_->add_thread() && shared_->live == 0) return false;
  shared_->queue.push_back(std::move(job));
  shared_->queued.store(shared_->queue.size(), std::memory_order_release);
  return true;
}

void TestThreadPool::Shared::wake(std::size_t n) {
  if (n == 1) {
    work.notify_one();
  } else if (n > 1) {
    work.notify_all();
  }
}

void TestThreadPool::wake_idle() {
  std::unique_lock lock(shared_->mutex);
  const std::size_t n = std::min(shared_->idle, shared_->queue.size());
  lock.unlock();
  shared_->wake(n);
}

void TestThreadPool::replace_lost() {
  if (!shared_->lost.load(std::memory_order_acquire)) return;
  std::deque<std::shared_ptr<TestJob>> stranded;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->lost.store(false, std::memory_order_relaxed);
    shared_->reap();
    while (shared_->live < shared_->max_threads &&
           shared_->queue.size() > shared_->idle) {
      if (!shared_->add_thread()) break;
    }
    // The system's thread limit, and no thread left: the calling thread
    // runs what waits.
    if (shared_->live == 0) {
      stranded.swap(shared_->queue);
      shared_->queued.store(0, std::memory_order_relaxed);
    }
  }
  for (std::shared_ptr<TestJob>& job : stranded) {
    job->began_at = Instant::now();
    job->began.store(true, std::memory_order_release);
    run_job(job);
    job->end();
  }
}

bool TestThreadPool::Shared::add_thread() {
  auto member = std::make_unique<Member>();
  Member& me = *member;
  // Named after each test it runs.
  auto thread = Thread::spawn({}, test_stack_size(),
                              [shared = shared_from_this(), &me] {
                                shared->serve(me);
                              });
  if (!thread) {
    if (thread.error().code != std::errc::resource_unavailable_try_again) {
      panic_here("failed to spawn thread to run test: " +
                 thread.error().describe());
    }
    return false;
  }
  me.thread = std::move(thread.value());
  members.push_back(std::move(member));
  ++live;
  full.store(live >= max_threads, std::memory_order_relaxed);
  return true;
}

void StartedTest::finish(CompletedTest& completed) {
  bool panicked = false;
  if (thread) {
    panicked = thread->join();
    thread.reset();
  }
  // A retried test's attempt was finished before (the job is gone then).
  if (pooled && job) {
    // The thread is done with the job a moment after it sent the result.
    (void)job->ended.wait_while(0, HANDOVER_SPIN);
    panicked = job->panicked;
  }
  if (panicked &&
      std::holds_alternative<TestResult::Passed>(completed.result.value)) {
    completed.result.value =
        TestResult::FailedWithMessage{"panicked after reporting success"};
  }
  // The thread is gone or done with the job (or there never was one):
  // nothing reads the job any more.
  if (job) {
    completed.desc = std::move(job->desc);
    if (job->skip_reason) completed.desc.ignore_message = job->skip_reason;
    job.reset();
  }
}

StartedTest run_test(const TestOpts& opts, bool force_ignore, TestId id,
                     TestDescAndFn test, ExecutionMode mode,
                     const Sender<TestOutcome>& sender) {
  if (force_ignore || test.desc.ignore) {
    send_or_panic(sender, CompletedTest{id, std::move(test.desc),
                                        TestResult{TestResult::Ignored{}},
                                        std::nullopt, {}});
    return {};
  }
  if (auto* b = std::get_if<TestFn::StaticBench>(&test.function.value)) {
    const ScopedTestTag tag(static_cast<std::uint32_t>(id.value));
    note_began(id);
    benchmark(id, std::move(test.desc), sender, opts.nocapture, b->fn);
    return {};
  }
  if (auto* b = std::get_if<TestFn::DynamicBench>(&test.function.value)) {
    const ScopedTestTag tag(static_cast<std::uint32_t>(id.value));
    note_began(id);
    benchmark(id, std::move(test.desc), sender, opts.nocapture, b->fn);
    return {};
  }
  if (is_dynamic(test.function) && mode != ExecutionMode::InProcess) {
    panic_here("Cannot run dynamic test fn out-of-process");
  }
  PreparedTest prepared(opts, force_ignore, id, std::move(test), mode, sender,
                        true);
  return prepared.start();
}

namespace {

// Tests that run on a thread of their own (or on the calling thread when the
// system refuses one).
bool gets_thread(bool force_ignore, const TestDescAndFn& test,
                 ExecutionMode mode) {
  if (force_ignore || test.desc.ignore) return false;
  const auto& fn = test.function.value;
  if (std::holds_alternative<TestFn::StaticBench>(fn) ||
      std::holds_alternative<TestFn::DynamicBench>(fn)) {
    return false;
  }
  return !(is_dynamic(test.function) && mode != ExecutionMode::InProcess);
}

}  // namespace

PreparedTest::PreparedTest(const TestOpts& opts, bool force_ignore, TestId id,
                           TestDescAndFn test, ExecutionMode mode,
                           const Sender<TestOutcome>& sender,
                           bool start_at_once, TestThreadPool* pool)
    : opts_(&opts),
      force_ignore_(force_ignore),
      id_(id),
      mode_(mode),
      sender_(&sender),
      pool_(pool) {
  if (!gets_thread(force_ignore, test, mode)) {
    test_.emplace(std::move(test));
    return;
  }
  job_ = std::make_shared<TestJob>(
      id, std::move(test.desc), std::move(test.function), sender,
      opts.time_options, mode, opts.nocapture, opts.run_benchmarks);
  // A pool's thread takes the job at start(); it begins then.
  if (pool_ != nullptr) {
    job_->began.store(false, std::memory_order_relaxed);
    return;
  }
  if (!start_at_once) job_->turn.store(TestJob::Wait);
  auto thread = Thread::spawn(std::string(job_->desc.name.as_slice()),
                              test_stack_size(),
                              [job = job_] {
                                if (job->wait_for_turn()) run_job(job);
                              });
  if (thread) {
    thread_.emplace(std::move(thread.value()));
  } else if (thread.error().code != std::errc::resource_unavailable_try_again) {
    panic_here("failed to spawn thread to run test: " +
               thread.error().describe());
  }
  // Without a thread (the system's limit), start() runs the job itself.
}

PreparedTest::~PreparedTest() {
  if (!thread_ || !thread_->joinable()) return;
  // Only a waiting thread can be here: start() takes the thread along.
  job_->give_turn(TestJob::Cancel);
  (void)thread_->join();
}

StartedTest PreparedTest::start() {
  if (test_) {
    TestDescAndFn test = std::move(*test_);
    test_.reset();
    return run_test(*opts_, force_ignore_, id_, std::move(test), mode_,
                    *sender_);
  }
  if (pool_ != nullptr) {
    if (pool_->submit(job_)) return StartedTest{std::nullopt, std::move(job_), true};
    // The system's thread limit: this thread runs the test.
    run_job(job_);
    return StartedTest{std::nullopt, std::move(job_), false};
  }
  // Exactly one party runs the job: the waiting thread, or this one when the
  // thread could not be created.
  if (thread_) {
    if (job_->turn.load() == TestJob::Wait) {
      job_->give_turn(TestJob::Run);
    }
    StartedTest started{std::move(thread_), std::move(job_), false};
    thread_.reset();
    return started;
  }
  run_job(job_);
  return StartedTest{std::nullopt, std::move(job_), false};
}

}  // namespace zolt::test
