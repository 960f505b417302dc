#include "platform/crash.hpp"

#include <signal.h>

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

// A thread's alternate stack comes out of its own stack: never more than a
// quarter of it, and none when that leaves too little for a handler.
ZOLT_TEST(alternate_stacks_take_a_bounded_share_of_the_thread_stack) {
  ZOLT_ASSERT_EQ(alt_stack_size(0), std::size_t{64 * 1024}, "system default");
  ZOLT_ASSERT_EQ(alt_stack_size(8 << 20), std::size_t{64 * 1024});
  ZOLT_ASSERT_EQ(alt_stack_size(128 * 1024), std::size_t{32 * 1024});
  ZOLT_ASSERT_EQ(alt_stack_size(16 * 1024), std::size_t{0});
  ZOLT_ASSERT_EQ(alt_stack_size(100'003) % 16, std::size_t{0}, "aligned");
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
