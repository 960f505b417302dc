#include "core/run_test.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "bench/bench.hpp"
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

void send_or_panic(const Sender<CompletedTest>& sender, CompletedTest t) {
  if (!sender.send(std::move(t))) {
    panic_here("the scheduler stopped receiving test results");
  }
}

std::vector<unsigned char> to_bytes(std::string_view s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

// The result goes back without its descriptor, which the scheduler still
// holds in the job (StartedTest::finish).
void run_test_in_process(const std::shared_ptr<TestJob>& shared) {
  TestJob& job = *shared;
  // A crash or an exit on this thread, or on one the test starts, is the
  // test's.
  const ScopedTestTag tag(static_cast<std::uint32_t>(job.id.value));
  CaptureHandle buffer;
  if (!job.nocapture) {
    // Shares the job's ownership: threads the test starts keep it alive.
    buffer = CaptureHandle(shared, &job.capture);
    set_output_capture(buffer);
  }
  // Threads the test starts share the job's ownership too.
  job.context.set_owner(std::shared_ptr<TestContext>(shared, &job.context));
  // Reports written to files show every test's time, whatever the console
  // shows.
  const Instant start = Instant::now();
  BodyEnd end = run_body([&job] { detail::begin_short_backtrace(job.fn); },
                         job.desc, job.context);
  const std::optional<TestExecTime> exec_time = start.elapsed();
  // A dynamic body is called once: its captures go now, while whatever
  // their destructors print still belongs to the test.
  job.fn = TestFn{TestFn::StaticTest{nullptr}};
  if (buffer) set_output_capture(nullptr);
  TestResult result = judge_body(job.desc, end, job.time_opts, exec_time);
  job.skip_reason = end.skip_reason;
  end.panic.reset();
  // A wrong or missing expected panic says so in its own message.
  std::optional<FailureDetail> failure;
  if (std::holds_alternative<TestResult::Failed>(result.value)) {
    failure = std::move(end.failure);
  }
  send_or_panic(job.sender,
                CompletedTest{job.id, TestDesc{}, std::move(result), exec_time,
                              buffer ? buffer->copy()
                                     : std::vector<unsigned char>{},
                              std::move(failure)});
}

void spawn_test_subprocess(TestJob& job) {
  const ScopedTestTag tag(static_cast<std::uint32_t>(job.id.value));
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
  send_or_panic(job.sender, CompletedTest{job.id, TestDesc{},
                                          std::move(result), exec_time,
                                          std::move(output)});
}

void run_job(const std::shared_ptr<TestJob>& job) {
  if (job->mode == ExecutionMode::InProcess) {
    run_test_in_process(job);
  } else {
    spawn_test_subprocess(*job);
  }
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
  TestResult result;
  const Kind kind = desc.should_panic.kind;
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
  int t = turn.load(std::memory_order_acquire);
  while (t == Wait) {
    turn.wait(Wait, std::memory_order_acquire);
    t = turn.load(std::memory_order_acquire);
  }
  return t == Run;
}

void TestJob::give_turn(Turn t) noexcept {
  turn.store(t, std::memory_order_release);
  turn.notify_one();
}

void StartedTest::finish(CompletedTest& completed) {
  if (thread) {
    const bool panicked = thread->join();
    thread.reset();
    if (panicked &&
        std::holds_alternative<TestResult::Passed>(completed.result.value)) {
      completed.result.value =
          TestResult::FailedWithMessage{"panicked after reporting success"};
    }
  }
  // The thread is gone (or never was): nothing reads the job any more.
  if (job) {
    completed.desc = std::move(job->desc);
    if (job->skip_reason) completed.desc.ignore_message = job->skip_reason;
    job.reset();
  }
}

StartedTest run_test(const TestOpts& opts, bool force_ignore, TestId id,
                     TestDescAndFn test, ExecutionMode mode,
                     const Sender<CompletedTest>& sender) {
  if (force_ignore || test.desc.ignore) {
    send_or_panic(sender, CompletedTest{id, std::move(test.desc),
                                        TestResult{TestResult::Ignored{}},
                                        std::nullopt, {}});
    return {};
  }
  if (auto* b = std::get_if<TestFn::StaticBench>(&test.function.value)) {
    const ScopedTestTag tag(static_cast<std::uint32_t>(id.value));
    benchmark(id, std::move(test.desc), sender, opts.nocapture, b->fn);
    return {};
  }
  if (auto* b = std::get_if<TestFn::DynamicBench>(&test.function.value)) {
    const ScopedTestTag tag(static_cast<std::uint32_t>(id.value));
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
                           const Sender<CompletedTest>& sender,
                           bool start_at_once)
    : opts_(&opts),
      force_ignore_(force_ignore),
      id_(id),
      mode_(mode),
      sender_(&sender) {
  if (!gets_thread(force_ignore, test, mode)) {
    test_.emplace(std::move(test));
    return;
  }
  std::string name(test.desc.name.as_slice());
  job_ = std::make_shared<TestJob>(
      id, std::move(test.desc), std::move(test.function), sender,
      opts.time_options, mode, opts.nocapture, opts.run_benchmarks);
  if (!start_at_once) job_->turn.store(TestJob::Wait, std::memory_order_relaxed);
  auto thread = Thread::spawn(std::move(name), test_stack_size(),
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
  // Exactly one party runs the job: the waiting thread, or this one when the
  // thread could not be created.
  if (thread_) {
    if (job_->turn.load(std::memory_order_relaxed) == TestJob::Wait) {
      job_->give_turn(TestJob::Run);
    }
    StartedTest started{std::move(thread_), std::move(job_)};
    thread_.reset();
    return started;
  }
  run_job(job_);
  return StartedTest{std::nullopt, std::move(job_)};
}

}  // namespace zolt::test
