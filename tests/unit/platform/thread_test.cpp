/*
 * Checks the name a thread sees for itself, what join returns and what happens to a handle
 * destroyed without a join. join returns true when the body panicked or threw, so a normal end is
 * asserted as !join().
 */
#include "platform/thread.hpp"

#include <zolt/test.hpp>

#include <string>

namespace zolt::test::thread_tests {

ZOLT_TEST(threads_carry_their_name) {
  std::string seen;
  auto t = Thread::spawn("worker name", 64 * 1024,
                         [&] { seen = current_thread_name(); });
  ZOLT_ASSERT(static_cast<bool>(t));
  ZOLT_ASSERT(!t.value().join());
  ZOLT_ASSERT_EQ(seen, "worker name");
}

ZOLT_TEST(unnamed_threads_say_so) {
  std::string seen;
  auto t = Thread::spawn("", 0, [&] { seen = current_thread_name(); });
  ZOLT_ASSERT(!t.value().join());
  ZOLT_ASSERT_EQ(seen, "<unnamed>");
}

ZOLT_TEST(join_tells_whether_the_thread_panicked) {
  auto t = Thread::spawn("panicking", 0, [] { panic("inside"); });
  ZOLT_ASSERT(t.value().join());
  auto u = Thread::spawn("throwing", 0, [] { throw 3; });
  ZOLT_ASSERT(u.value().join());
}

ZOLT_TEST(a_dropped_handle_detaches_instead_of_terminating) {
  auto t = Thread::spawn("detached", 0, [] {});
  ZOLT_ASSERT(t.value().joinable());
  {
    Thread dropped = std::move(t.value());
  }
  // The move left the source empty, and destroying the unjoined handle did not end the process, as
  // it would with std::thread.
  ZOLT_ASSERT(!t.value().joinable());
}

}  // namespace zolt::test::thread_tests
