// Death checks: a statement that must end the process.
//
//   ZOLT_ASSERT_DEATH(buffer.at_unchecked(99), "index 99 out of range");
//   ZOLT_CHECK_EXIT(std::exit(3), 3, "");
//   ZOLT_ASSERT_EXIT(std::raise(SIGTERM), zolt::test::killed_by(SIGTERM), "");
//
// The statement runs in a child process: the program started anew, which
// runs the same test up to this check and then the statement, and nothing
// else. ZOLT_ASSERT_DEATH passes when the child is killed by a signal or
// exits with a status other than 0; ZOLT_ASSERT_EXIT when it exits with the
// status given (or is killed by the signal given); both only when the
// child's standard error contains the text ("" for any). A statement that
// returns, throws or panics did not die. The ZOLT_CHECK_ forms record the
// failure and let the test go on. A message may be streamed after the call,
// as after any check.
//
// What the test does before the check runs again in the child, so it must
// do the same there; effects outside the process (files, servers) happen
// twice. The child writes none of the reports of the run, and does not look
// for leaks.
#ifndef ZOLT_TEST_DEATH_HPP_
#define ZOLT_TEST_DEATH_HPP_

#include "zolt/test/check.hpp"
#include "zolt/test/location.hpp"
#include "zolt/test/panic.hpp"

namespace zolt::test {

// How the child of ZOLT_ASSERT_EXIT must end: an exit status (an int
// converts to one), or killed_by(signal).
struct ExitExpectation {
  constexpr ExitExpectation(int status) noexcept  // NOLINT: implicit by design
      : value(status) {}
  int value;
  bool signal = false;
};

// The child must be killed by `signal` (SIGSEGV, SIGTERM, ...).
constexpr ExitExpectation killed_by(int signal) noexcept {
  ExitExpectation e(signal);
  e.signal = true;
  return e;
}

namespace detail {

class DeathCheck {
 public:
  explicit DeathCheck(Location where) noexcept : where_(where) {}

  template <class F>
  bool dies(const F& statement, const char* statement_text, TextRef text) {
    return run(&call<F>, &statement, statement_text, nullptr, text);
  }
  template <class F>
  bool exits(const F& statement, const char* statement_text,
             ExitExpectation expected, TextRef text) {
    return run(&call<F>, &statement, statement_text, &expected, text);
  }

 private:
  template <class F>
  static void call(const void* f) {
    (*static_cast<const F*>(f))();
  }
  // Starts the child and judges how it ended; in the child whose statement
  // this is, runs the statement and ends the process. `expected` is null for
  // any death.
  bool run(void (*invoke)(const void*), const void* statement,
           const char* statement_text, const ExitExpectation* expected,
           TextRef text);

  Location where_;
};

}  // namespace detail
}  // namespace zolt::test

#define ZOLT_DETAIL_DEATH_CHECK \
  ::zolt::test::detail::DeathCheck { ZOLT_DETAIL_LOCATION }

// ZOLT_ASSERT_DEATH(statement, "text"): the statement must end the process
// by a signal or a status other than 0, writing the text to standard error.
#define ZOLT_ASSERT_DEATH ZOLT_DETAIL_DEATH_CHECK ZOLT_DETAIL_ASSERT_DEATH
#define ZOLT_DETAIL_ASSERT_DEATH(statement, text) \
  .dies([&] { statement; }, #statement, text) || ZOLT_DETAIL_FAILED(1)
#define ZOLT_CHECK_DEATH ZOLT_DETAIL_DEATH_CHECK ZOLT_DETAIL_CHECK_DEATH
#define ZOLT_DETAIL_CHECK_DEATH(statement, text) \
  .dies([&] { statement; }, #statement, text) || ZOLT_DETAIL_FAILED(0)

// ZOLT_ASSERT_EXIT(statement, status, "text"): the statement must end the
// process with `status` (or zolt::test::killed_by(signal)), writing the
// text to standard error.
#define ZOLT_ASSERT_EXIT ZOLT_DETAIL_DEATH_CHECK ZOLT_DETAIL_ASSERT_EXIT
#define ZOLT_DETAIL_ASSERT_EXIT(statement, status, text)          \
  .exits([&] { statement; }, #statement, status, text) || \
      ZOLT_DETAIL_FAILED(1)
#define ZOLT_CHECK_EXIT ZOLT_DETAIL_DEATH_CHECK ZOLT_DETAIL_CHECK_EXIT
#define ZOLT_DETAIL_CHECK_EXIT(statement, status, text)           \
  .exits([&] { statement; }, #statement, status, text) || \
      ZOLT_DETAIL_FAILED(0)

#endif  // ZOLT_TEST_DEATH_HPP_
