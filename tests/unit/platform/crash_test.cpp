#include "platform/crash.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zolt/test.hpp>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/thread.hpp"
#include "support/fork.hpp"

namespace zolt::test::crash_tests {

ZOLT_TEST(signals_are_named_as_the_kernel_names_them) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGKILL, "SIGKILL"},
      {SIGSYS, "SIGSYS"},   {SIGTERM, "SIGTERM"}, {0, "signal 0"},
      {200, "signal 200"},
  };
  for (const Case& c : cases) ZOLT_ASSERT_EQ(signal_name(c.sig), c.name);
  ZOLT_ASSERT_EQ(signal_name(SIGRTMIN + 2), "SIGRTMIN+2");
}

// Every thread the harness starts handles signals on a stack of its own:
// a stack overflow could not be reported on the overflowed one.
ZOLT_TEST(threads_handle_signals_on_a_stack_of_their_own) {
  std::atomic<bool> set{false};
  auto t = Thread::spawn("alt", 0, [&] {
    stack_t st{};
    set = ::sigaltstack(nullptr, &st) == 0 && (st.ss_flags & SS_DISABLE) == 0 &&
          st.ss_size >= static_cast<std::size_t>(::sysconf(_SC_MINSIGSTKSZ));
  });
  ZOLT_ASSERT(!t.value().join());
  ZOLT_ASSERT(set.load());
}

// A crash on a thread a test started is the test's: threads inherit the
// tag of the thread that starts them, and a scope gives the old one back.
ZOLT_TEST(threads_inherit_the_test_tag_of_their_starter) {
  const std::uint32_t outer = current_test_tag();
  std::atomic<std::uint32_t> seen{0};
  {
    const ScopedTestTag tag(41);
    auto t = Thread::spawn("tagged", 0, [&] { seen = current_test_tag(); });
    ZOLT_ASSERT(static_cast<bool>(t));
    ZOLT_ASSERT(!t.value().join());
    ZOLT_ASSERT_EQ(current_test_tag(), 41u);
  }
  ZOLT_ASSERT_EQ(seen.load(), 41u);
  ZOLT_ASSERT_EQ(current_test_tag(), outer);
}

// The handlers act only in the process that installed the reporter: a
// forked child that quits or aborts does so as if they were not there.
std::atomic<int> deaths_seen{0};
pid_t reporting_pid = 0;
void count_death(const Death&) {
  // Were the reporter to run in the child, the child would end with 99.
  if (::getpid() != reporting_pid) ::_exit(99);
  ++deaths_seen;
}

ZOLT_TEST(a_forked_child_dies_unreported) {
  testing::skip_unless_forked_children_may_allocate();
  const DeathReporter previous = death_reporter();
  const bool reported = reports_deaths();
  reporting_pid = ::getpid();
  set_death_reporter(count_death);
  ZOLT_ASSERT(reports_deaths());
  struct Case {
    bool abort;
    int expected;
  };
  for (const Case c : {Case{false, 7}, Case{true, SIGABRT}}) {
    const pid_t child = ::fork();
    if (child == 0) {
      set_test_tag(3);
      if (c.abort) std::abort();
      // quick_exit: a sanitizer's leak check at exit would see what only
      // the parent's other threads hold as leaked.
      std::quick_exit(c.expected);
    }
    int status = 0;
    ZOLT_ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.abort) {
      ZOLT_ASSERT(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    } else {
      ZOLT_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == c.expected);
    }
  }
  ZOLT_ASSERT_EQ(deaths_seen.load(), 0);
  // The process this runs in may report deaths of its own (a worker).
  if (reported) {
    set_death_reporter(previous);
  } else {
    forget_death_reporter();
    ZOLT_ASSERT(!reports_deaths());
  }
}

}  // namespace zolt::test::crash_tests
