// Starting one test: ignored tests are answered at once, benchmarks run on
// the calling thread, tests get a thread of their own (in this process or a
// child process), and exactly one CompletedTest reaches the channel.
#ifndef ZOLT_CORE_RUN_TEST_HPP_
#define ZOLT_CORE_RUN_TEST_HPP_

#include <memory>
#include <optional>
#include <utility>

#include "config/options.hpp"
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
  TestJob(TestId id_, TestDesc desc_, TestFn fn_, Sender<CompletedTest> sender_,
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
  Sender<CompletedTest> sender;
  std::optional<TestTimeOptions> time_opts;
  ExecutionMode mode = ExecutionMode::InProcess;
  bool nocapture = false;
  bool run_benchmarks = false;
  // The test's output capture, allocated with the job so that a test
  // thread that prints nothing allocates nothing.
  CaptureBuffer capture;
};

// What run_test started.
struct StartedTest {
  // The test's thread when it got one.
  std::optional<Thread> thread;
  // The job of a test that ran or runs as a job; null when the result
  // carries its own descriptor (ignored tests, benchmarks).
  std::shared_ptr<TestJob> job;

  // The descriptor of a test still running as a job, else null.
  const TestDesc* running_desc() const noexcept {
    return job ? &job->desc : nullptr;
  }
  // Waits for the thread and completes its result: the descriptor goes back
  // into it, and a thread that panicked after reporting success failed.
  void finish(CompletedTest& completed);
};

StartedTest run_test(const TestOpts& opts, bool force_ignore, TestId id,
                     TestDescAndFn test, ExecutionMode mode,
                     const Sender<CompletedTest>& sender);

// Judges a body's outcome (nothing: it returned; else what it panicked with)
// against the test's panic expectation and time limit.
TestResult calc_result(const TestDesc& desc,
                       const std::optional<PanicPayload>& outcome,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time);

TestResult get_result_from_exit_code(
    const TestDesc& desc, const ExitStatus& status,
    const std::optional<TestTimeOptions>& time_opts,
    const std::optional<TestExecTime>& exec_time);

// The stack size of test threads: ZOLT_MIN_STACK, else 2 MiB.
std::size_t test_stack_size();

}  // namespace zolt::test

#endif  // ZOLT_CORE_RUN_TEST_HPP_
