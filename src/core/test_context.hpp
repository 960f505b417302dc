// What a running test collects besides its own panic: failed checks, panics
// of threads it started that nobody claimed with join(), and a skip; and the
// run of a test body that turns them into the body's end.
//
// A failed check is not a panic: it never satisfies should_panic, and a test
// with failed checks fails whatever its body did. A skip is not a failure:
// the test is reported ignored (with the reason as its ignore message)
// unless it recorded failures, whether or not it expects a panic.
//
// A body with sections runs once per path (see sections.hpp); what each run
// records joins one report, each failure naming the sections its run took.
// There a panic is a failure of its run like a failed check, and the next
// run goes on; in a test that expects a panic, each run that enters a
// section must panic as expected.
#ifndef ZOLT_CORE_TEST_CONTEXT_HPP_
#define ZOLT_CORE_TEST_CONTEXT_HPP_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/time.hpp"
#include "core/foreign.hpp"
#include "core/sections.hpp"
#include "core/test_result.hpp"
#include "platform/panic.hpp"
#include "zolt/test/location.hpp"

namespace zolt::test {

// Thrown by skip(). Not a std::exception, so that a test catching those does
// not swallow it.
class SkipException {
 public:
  explicit SkipException(std::string reason) : reason_(std::move(reason)) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

class TestContext {
 public:
  struct Failure {
    std::optional<Location> where;  // none for a thread's panic
    std::string text;
    std::uint64_t thread = 0;  // the thread that panicked
    bool fatal = false;        // the panic that ended the body
    std::size_t pass = 0;      // the run of a body with sections
  };

  void add_failure(Location where, std::string text);
  // Adds the failure only when others came before it; says whether it did.
  bool add_failure_after_others(Location where, std::string text);
  // A thread started with spawn() ended by a panic.
  void add_thread_panic(std::uint64_t thread, std::string text);
  // join() reported that panic to its caller: it is no longer the test's.
  void claim_thread_panic(std::uint64_t thread);
  // The first reason stays.
  void skip(std::string reason);

  std::vector<Failure> take_failures();
  std::optional<std::string> take_skip();
  // Both at once, the skip only `with_skip`.
  struct Taken {
    std::vector<Failure> failures;
    std::optional<std::string> skip;
  };
  Taken take_all(bool with_skip);

  // Threads the test starts share the context's ownership.
  void set_owner(std::weak_ptr<TestContext> owner) {
    owner_ = std::move(owner);
  }
  std::shared_ptr<TestContext> share() const { return owner_.lock(); }

  // The body's sections, made (and the first run begun) when it meets the
  // first: null before. Only the body's thread calls these.
  SectionTree* sections() const noexcept { return sections_.get(); }
  SectionTree& make_sections();
  void set_expects_panic(bool expects) noexcept { expects_panic_ = expects; }
  bool expects_panic() const noexcept { return expects_panic_; }
  // A run of a body with sections in a test that expects no panic keeps
  // its panics here instead of reporting them: they become failures of the
  // test when a panic ends the run (a fixture's tear-down may panic after
  // its body did).
  bool holds_panics() const noexcept { return sections_ && !expects_panic_; }
  void hold_panic(Location where, std::string text);
  // The held panics join the failures; `fallback` when none was held.
  void add_held_panics(Location where, std::string fallback);
  // A failure that names no run's sections.
  void add_test_failure(Location where, std::string text);
  // Starts the next run of a body with sections.
  void begin_pass();

  // The test's name, while its body runs.
  std::string_view test_name() const noexcept { return name_; }
  void set_test_name(std::string_view name) noexcept { name_ = name; }
  // Numbers the test's death checks in the order they come, across the runs
  // of a body with sections.
  std::uint32_t next_death_check() noexcept {
    return death_checks_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  // Adds the sections of the run to `text`, and `failure` unless an earlier
  // run recorded the same. Under the lock.
  void add_locked(Failure failure);

  mutable std::mutex mutex_;
  std::vector<Failure> failures_;
  std::optional<std::string> skip_;
  std::weak_ptr<TestContext> owner_;
  std::unique_ptr<SectionTree> sections_;
  bool expects_panic_ = false;
  std::vector<Failure> held_;
  std::string_view name_;
  std::atomic<std::uint32_t> death_checks_{0};
};

// The test the calling thread works for, or null.
TestContext* current_test_context() noexcept;
// Makes `context` the calling thread's test; returns the previous one.
TestContext* set_current_test_context(TestContext* context) noexcept;

// A copy of `text` that lives as long as the program: a skip reason becomes
// the ignore message of the test's descriptor, which the run keeps.
std::string_view keep_text(std::string text);

// How a test body ended, with what it and its threads recorded.
struct BodyEnd {
  // The body's own panic (already reported).
  std::optional<PanicPayload> panic;
  // Checks or threads failed (reported as one more panic).
  bool failed = false;
  // The body skipped, for this reason.
  std::optional<std::string_view> skip_reason;
  // What failed it, with the place: the panic or exception that ended it,
  // or the checks and threads that failed.
  std::optional<FailureDetail> failure;
  // Failures on threads of no test that came while it ran with other
  // tests' bodies (see foreign.hpp).
  Suspicion suspicion;
};

BodyEnd run_body_impl(void (*call)(void*), void* body, const TestDesc& desc,
                      TestContext& context);

// Runs `body` (a test body or a benchmark function) on the calling thread
// with `context` as its test: catches its panic or skip, and reports the
// failures recorded meanwhile as one panic.
template <class F>
BodyEnd run_body(F&& body, const TestDesc& desc, TestContext& context) {
  return run_body_impl(
      [](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); },
      static_cast<void*>(&body), desc, context);
}

// The result of a test body: Failed when checks or threads failed, Ignored
// when it skipped, else what calc_result judges of its panic.
TestResult judge_body(const TestDesc& desc, const BodyEnd& end,
                      const std::optional<TestTimeOptions>& time_opts,
                      const std::optional<TestExecTime>& exec_time);

}  // namespace zolt::test

#endif  // ZOLT_CORE_TEST_CONTEXT_HPP_
