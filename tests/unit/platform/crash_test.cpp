#include "platform/crash.hpp"

#include <signal.h>
#include <unistd.h>

#include <zolt/test.hpp>

#include <atomic>
#include <string>

#include "platform/thread.hpp"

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

}  // namespace zolt::test::crash_tests
