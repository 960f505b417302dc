// Starting one test: ignored tests are answered at once, benchmarks run on
// the calling thread, tests get a thread of their own (in this process or a
// child process), and exactly one CompletedTest reaches the channel.
#ifndef ZOLT_CORE_RUN_TEST_HPP_
#define ZOLT_CORE_RUN_TEST_HPP_

#include <optional>

#include "config/options.hpp"
#include "core/test_result.hpp"
#include "platform/channel.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace zolt::test {

// The test's thread when it got one.
std::optional<Thread> run_test(const TestOpts& opts, bool force_ignore,
                               TestId id, TestDescAndFn test,
                               ExecutionMode mode,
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
