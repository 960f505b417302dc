#include "driver/death.hpp"

#include <signal.h>

#include <zolt/test.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zolt::test::death_tests {

namespace {

ExitStatus exited(int code) { return ExitStatus{ExitStatus::Code{code}}; }
ExitStatus killed(int sig) { return ExitStatus{ExitStatus::Signal{sig}}; }

Death death(Death::Kind kind, int code) {
  Death d;
  d.kind = kind;
  d.code = code;
  d.test = 0;
  return d;
}

}  // namespace

// A death is worded once for both who tell it: the dying process, which
// knows what its thread did, and a supervisor, which also knows how its
// worker ended and says so where the two differ.
ZOLT_TEST(a_death_reads_the_same_from_the_dying_process_and_its_supervisor) {
  using K = Death::Kind;
  struct Case {
    Death death;
    ExitStatus status;  // how the worker then ended
    FailureKind kind;
    std::string_view dying;       // told on the dying thread
    std::string_view supervisor;  // told by the supervisor
  };
  const Case cases[] = {
      {death(K::Signal, SIGSEGV), killed(SIGSEGV), FailureKind::Crash,
       "crashed: SIGSEGV (signal 11)", "crashed: SIGSEGV (signal 11)"},
      // A worker that did not die in time after its record was ended by
      // the supervisor: the record tells what hit the test.
      {death(K::Signal, SIGBUS), killed(SIGKILL), FailureKind::Crash,
       "crashed: SIGBUS (signal 7)", "crashed: SIGBUS (signal 7)"},
      {death(K::Exit, 3), exited(3), FailureKind::Exit, "called exit(3)",
       "called exit(3)"},
      {death(K::Exit, 0), exited(0), FailureKind::Exit, "called exit(0)",
       "called exit(0)"},
      // quick_exit's status is known once the process has ended.
      {death(K::QuickExit, 0), exited(4), FailureKind::Exit,
       "called quick_exit", "called exit(4)"},
      {death(K::Sanitizer, 0), exited(1), FailureKind::Crash,
       "crashed: sanitizer error", "crashed: sanitizer error (exit status 1)"},
      {death(K::Sanitizer, 0), killed(SIGABRT), FailureKind::Crash,
       "crashed: sanitizer error", "crashed: sanitizer error"},
      {death(K::Leaks, 0), exited(23), FailureKind::Crash,
       "crashed: sanitizer error", "crashed: sanitizer error (exit status 23)"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    const DeathWords dying = death_words(c.death, std::nullopt);
    const DeathWords told = death_words(c.death, c.status);
    ZOLT_ASSERT_EQ(dying.text.view(), c.dying, row);
    ZOLT_ASSERT_EQ(told.text.view(), c.supervisor, row);
    ZOLT_ASSERT(dying.kind == c.kind, row);
    ZOLT_ASSERT(told.kind == c.kind, row);
  }
}

// A worker that ended without a record (killed from outside, or an exit
// the handlers never saw) is told by its status alone.
ZOLT_TEST(an_end_without_a_record_is_told_by_the_status) {
  struct Case {
    ExitStatus status;
    FailureKind kind;
    std::string words;
    std::string described;
  };
  const Case cases[] = {
      {exited(3), FailureKind::Exit, "called exit(3)", "exited with status 3"},
      {killed(SIGKILL), FailureKind::Crash, "crashed: SIGKILL (signal 9)",
       "was killed by SIGKILL (signal 9)"},
      {killed(SIGRTMIN + 1), FailureKind::Crash,
       "crashed: SIGRTMIN+1 (signal " + std::to_string(SIGRTMIN + 1) + ")",
       "was killed by SIGRTMIN+1 (signal " + std::to_string(SIGRTMIN + 1) +
           ")"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    const DeathWords words = death_words(c.status);
    ZOLT_ASSERT_EQ(words.text.view(), c.words, row);
    ZOLT_ASSERT(words.kind == c.kind, row);
    ZOLT_ASSERT_EQ(describe_status(c.status), c.described, row);
  }
}

}  // namespace zolt::test::death_tests
