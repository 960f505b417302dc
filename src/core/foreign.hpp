// Failures on threads that the harness did not start: a std::thread a test
// started, a task pool's thread.
//
// Such a thread has no test of its own. While tests run, a check or an
// assertion that fails on it belongs to the test whose body runs in this
// process, when one does. When several do, the thread cannot tell which of
// them it works for: the failure waits, and each of those tests, once its
// body has ended, runs again alone in a process of its own (the program
// started anew for that one test). A run alone that meets such a failure
// again shows whose it was: that run's result is the test's. A failure that
// no test comes to own, and one on a thread of no test while none runs,
// fail the run: each is written to standard error, with the tests it could
// have been, when it is known to be nobody's.
//
// A failed check lets its thread go on. A failed assertion unwinds it, as on
// any thread, unless nothing on that thread would catch the unwinding (a
// plain std::thread's function): then the thread ends there (its objects are
// destroyed as it unwinds), where otherwise C++ would end the process.
#ifndef ZOLT_CORE_FOREIGN_HPP_
#define ZOLT_CORE_FOREIGN_HPP_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/test/location.hpp"

namespace zolt::test {

class TestContext;
struct BodySlot;

// Marks the body of a test as running in this process while it lives. A
// thread marks its body in a place of its own, without a lock that other
// test threads take.
class RunningBody {
 public:
  RunningBody(TestContext& context, std::string_view name);
  RunningBody(const RunningBody&) = delete;
  RunningBody& operator=(const RunningBody&) = delete;
  ~RunningBody();

 private:
  TestContext& context_;
  // The thread's place, or null for a body within a body on one thread.
  BodySlot* slot_ = nullptr;
};

// A failure on the calling thread, which runs no test. False when it is not
// one of those described above (on a thread the harness started, the main
// thread included, or before any test of this process began): it is then a
// panic as it always was. Otherwise the failure is taken, for a test or for
// the run, and true.
bool take_foreign_failure(const Location& where, const std::string& text);

// Whether a failure on a thread of no test went to a test of this process.
bool foreign_failure_owned() noexcept;

// How many failures on threads of no test were nobody's (each reported on
// standard error): the run fails when there was one. The run's verdict asks;
// one that comes after it makes the process end with status 101.
std::size_t unowned_foreign_failures() noexcept;

// The failures a test's body may have caused: those that came while it ran
// with other tests.
class Suspicion {
 public:
  Suspicion() noexcept = default;
  Suspicion(Suspicion&&) noexcept = default;
  Suspicion& operator=(Suspicion&&) noexcept = default;
  // One that was never settled is settled as not met again.
  ~Suspicion();

  explicit operator bool() const noexcept { return !failures_.empty(); }
  // Whether the test, run again alone, met a failure on a thread of no test.
  // The last test to say so about a failure that none met reports it.
  void settle(bool met_again);

  struct Failure;

 private:
  friend Suspicion take_suspicion(const TestContext& context);
  std::vector<std::shared_ptr<Failure>> failures_;
};

// Taken once, after the body has ended.
Suspicion take_suspicion(const TestContext& context);

}  // namespace zolt::test

#endif  // ZOLT_CORE_FOREIGN_HPP_
