// Starting one test: ignored tests are answered at once, benchmarks run on
// the calling thread, tests run on a test thread (in this process or a
// child process), and exactly one CompletedTest reaches the channel. A test
// thread is a new one, or one of a run's pool that runs one test after
// another.
#ifndef ZOLT_CORE_RUN_TEST_HPP_
#define ZOLT_CORE_RUN_TEST_HPP_

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/options.hpp"
#include "core/test_context.hpp"
#include "core/test_result.hpp"
#include "platform/capture.hpp"
#include "platform/channel.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

// A test handed to its thread. The scheduler keeps a share of it: the
// descriptor stays readable (for slow-test warnings) while the test runs and
// is taken back into the result once the thread has been joined, so a test
// costs no copy of its descriptor.
struct TestJob {
  TestJob(TestId id_, TestDesc desc_, TestFn fn_, Sender<TestOutcome> sender_,
          std::optional<TestTimeOptions> time_opts_, ExecutionMode mode_,
          bool nocapture_, bool run_benchmarks_)
      : id(id_),
        desc(std::move(desc_)),
        fn(std::move(fn_)),
        sender(std::move(sender_)),
        time_opts(std::move(time_opts_)),
        mode(mode_),
        nocapture(nocapture_),
        run_benchmarks(run_benchmarks_) {}

  TestId id;
  TestDesc desc;
  TestFn fn;
  Sender<TestOutcome> sender;
  std::optional<TestTimeOptions> time_opts;
  ExecutionMode mode = ExecutionMode::InProcess;
  bool nocapture = false;
  bool run_benchmarks = false;
  // Why the test skipped: its ignore message once it is reported.
  std::optional<std::string_view> skip_reason;

  // A thread made ahead of its test's start waits here for its turn. (A
  // WaitWord, not std::atomic's wait and notify: libstdc++ 12's notify may
  // read that nobody waits before its store is seen, and the waiter then
  // sleeps for good.)
  enum Turn : int { Wait = 0, Run = 1, Cancel = 2 };
  WaitWord turn{Run};
  // True when the test is to run, false when its turn was cancelled.
  bool wait_for_turn() noexcept;
  void give_turn(Turn t) noexcept;

  // Whether the test began, and when: a test queued for a pool's thread
  // begins when a thread takes it. Set by that thread.
  std::atomic<bool> began{true};
  Instant began_at = Instant::now();
  // Queued behind tests that every thread was busy with: it begins when
  // one of them ends. Set by the scheduler's thread when it queues it.
  bool waits_behind = false;
  // A thread of a pool is done with the job (set by that thread).
  WaitWord ended{0};
  // The thread panicked after the job sent its result; read once ended.
  bool panicked = false;
  void end() noexcept;
};

// Told on a test's own thread as the test begins: a test worker marks its
// board so, and the tests in flight when it dies are those that began and
// whose results its supervisor had not had, not those still queued behind
// busy threads. It must be cheap, and may be called on several threads at
// once.
using TestBeganHook = void (*)(TestId) noexcept;
void set_test_began_hook(TestBeganHook hook) noexcept;

// Test threads that stay for a run: each takes the next queued test (a few
// at once while many more wait than there are threads), runs it named after
// it and with a fresh capture and context, and is put back as it was
// (ThreadSettings) before it begins the next. The results of tests taken
// together go to the scheduler together, a failure's at once. Starting a
// thread costs the system far more than a small test, so a run makes only
// as many as run tests at once. A test that ends its thread (pthread_exit)
// or leaves it unfit costs only that thread: the pool makes another, and
// the tests the thread had taken and not begun go back to the queue.
class TestThreadPool {
 public:
  // At most `threads` threads (at least one). A thread done with a test
  // looks for the next one as `spin` says before it sleeps.
  explicit TestThreadPool(std::size_t threads, Spin spin = {});
  TestThreadPool(const TestThreadPool&) = delete;
  TestThreadPool& operator=(const TestThreadPool&) = delete;
  // Drops the tests not started yet, ends the idle threads and waits for
  // them. Threads still running a test (a run that stopped early) end after
  // it, unobserved.
  ~TestThreadPool();

  // Queues `job` for the next free thread, making a thread when none is
  // free and fewer than the most run. A thread asleep is woken only once
  // WAKE_FOR_QUEUED tests wait: the caller calls wake_idle() before it
  // waits for a result. False when the pool has no thread and the system's
  // thread limit refuses one: the caller runs the job.
  bool submit(std::shared_ptr<TestJob> job);
  // While one lives, and the pool has all its threads, the tests submitted
  // are handed over together when it ends: the pool's lock is taken once
  // for them all, and sleeping threads are woken once. Only the thread
  // that submits makes one.
  class Batch {
   public:
    explicit Batch(TestThreadPool* pool);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch();

   private:
    TestThreadPool* pool_;
  };
  // Wakes as many sleeping threads as there are tests waiting.
  void wake_idle();
  static constexpr std::size_t WAKE_FOR_QUEUED = 64;
  // Makes threads for the queued tests in place of those that left the
  // pool (their tests ended them, or left them unfit), up to the most that
  // run; when the system refuses every one and none is left, runs the
  // queued tests on the calling thread. Cheap when none left.
  void replace_lost();
  // How many queued tests a result may leave behind and still not wake the
  // receiver: with this many or more, it is busy enough, and later results
  // wake it in good time.
  static constexpr std::size_t QUIET_ABOVE = 4;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// What run_test started.
struct StartedTest {
  // The test's thread when it got a new one.
  std::optional<Thread> thread;
  // The job of a test that ran or runs as a job; null when the result
  // carries its own descriptor (ignored tests, benchmarks).
  std::shared_ptr<TestJob> job;
  // The test runs on a thread of a pool.
  bool pooled = false;

  // The descriptor of a test still running as a job, else null.
  const TestDesc* running_desc() const noexcept {
    return job ? &job->desc : nullptr;
  }
  // Whether the test was queued behind busy threads: its time then runs
  // from when a thread took it (began_at), not from its start.
  bool waits_behind() const noexcept { return job && job->waits_behind; }
  // When the test began; nothing while it waits for a pool's thread.
  std::optional<Instant> began_at() const noexcept {
    if (job && !job->began.load(std::memory_order_acquire)) return std::nullopt;
    return job ? job->began_at : Instant::now();
  }
  // Waits for the thread (to end, or to be done with the test) and
  // completes its result: the descriptor goes back into it, and a thread
  // that panicked after reporting success failed.
  void finish(CompletedTest& completed);
};

StartedTest run_test(const TestOpts& opts, bool force_ignore, TestId id,
                     TestDescAndFn test, ExecutionMode mode,
                     const Sender<TestOutcome>& sender);

// A test made ready before its start. With a pool, start() hands it to one
// of the pool's threads. Without, it gets a new thread; creating one costs
// the creating thread more than anything else the scheduler does, so the
// scheduler creates the next test's thread while the running tests run; the
// thread waits, named and ready, and nothing of the test runs before
// start(). Tests that get no thread are simply held.
class PreparedTest {
 public:
  // With `start_at_once` a new thread does not wait: start() follows at
  // once.
  PreparedTest(const TestOpts& opts, bool force_ignore, TestId id,
               TestDescAndFn test, ExecutionMode mode,
               const Sender<TestOutcome>& sender, bool start_at_once = false,
               TestThreadPool* pool = nullptr);
  PreparedTest(PreparedTest&&) noexcept = default;
  PreparedTest& operator=(PreparedTest&&) = delete;
  PreparedTest(const PreparedTest&) = delete;
  PreparedTest& operator=(const PreparedTest&) = delete;
  // A thread whose test never started ends without running it.
  ~PreparedTest();

  TestId id() const noexcept { return id_; }
  const TestDesc& desc() const noexcept {
    return job_ ? job_->desc : test_->desc;
  }
  // Starts the test, as run_test does.
  StartedTest start();

 private:
  const TestOpts* opts_;
  bool force_ignore_;
  TestId id_;
  ExecutionMode mode_;
  const Sender<TestOutcome>* sender_;
  // Either the test, held, or its job with the thread waiting for it (no
  // thread when the system's thread limit was reached, or a pool's).
  std::optional<TestDescAndFn> test_;
  std::shared_ptr<TestJob> job_;
  std::optional<Thread> thread_;
  TestThreadPool* pool_;
};

// Judges a body's outcome (nothing: it returned; else what it panicked with)
// against the test's panic expectation and time limit.
TestResult calc_result(const TestDesc& desc,
                       const std::optional<PanicPayload>& outcome,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time);

// How a test run in a child process ends when it did not fail: the child
// exits with one of these statuses (a failure aborts it). A skip's reason
// comes on CHILD_NOTE_FD.
inline constexpr int CHILD_PASSED = 50;
inline constexpr int CHILD_SKIPPED = 51;

// The result of a test run in a child process, from how the child ended.
TestResult get_result_from_exit_code(
    const TestDesc& desc, const ExitStatus& status,
    const std::optional<TestTimeOptions>& time_opts,
    const std::optional<TestExecTime>& exec_time);

// The stack size of test threads: ZOLT_MIN_STACK, else 2 MiB.
std::size_t test_stack_size();

}  // namespace zolt::test

#endif  // ZOLT_CORE_RUN_TEST_HPP_
