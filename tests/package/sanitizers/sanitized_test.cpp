// Tests a team writes, and faults planted for the sanitizers to find. A run
// that skips "planted" must pass without a word from any sanitizer; each
// planted fault must be blamed on its test.
#include <zolt/test.hpp>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace passing {
ZOLT_TEST(adds) { ZOLT_ASSERT_EQ(1 + 1, 2); }
ZOLT_TEST(prints) {
  std::cout << "a line through std::cout\n";
  std::printf("a line through printf\n");
}
ZOLT_TEST(owns_memory) {
  auto v = std::make_unique<std::vector<std::string>>(100, "text");
  ZOLT_ASSERT_EQ(v->size(), 100u);
}
ZOLT_TEST(threads) {
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { sum += 1; });
  for (auto& t : threads) t.join();
  ZOLT_ASSERT_EQ(sum.load(), 4);
}
ZOLT_TEST(fails_and_is_expected_to, zolt::test::should_panic("expected")) {
  zolt::test::panic("expected failure");
}
// The statements run in children started anew, which look for no leaks.
ZOLT_TEST(death_checks) {
  auto kept = std::make_unique<std::vector<int>>(100, 1);
  ZOLT_ASSERT_DEATH(std::abort(), "");
  ZOLT_ASSERT_EXIT(std::exit(3), 3, "");
  ZOLT_ASSERT_DEATH(
      {
        std::fputs("fatal: gone\n", stderr);
        std::abort();
      },
      "gone");
  ZOLT_ASSERT_EQ(kept->size(), 100u);
}
ZOLT_TEST(checks_on_a_plain_thread) {
  std::atomic<int> seen{0};
  std::thread t([&] {
    seen = 4;
    ZOLT_CHECK_EQ(seen.load(), 4);
  });
  t.join();
}
}  // namespace passing

namespace planted {
ZOLT_TEST(heap_overflow) {
  int* volatile p = new int[4];
  p[4] = 1;
  delete[] p;
}
ZOLT_TEST(leak) {
  int* volatile p = new int[100];
  p[0] = 1;
  p = nullptr;
}
int racy = 0;
ZOLT_TEST(data_race) {
  // The other thread writes first, while both live; a relaxed flag orders
  // nothing for the sanitizer, which sees two unordered writes every time.
  std::atomic<bool> written{false};
  std::thread t([&written] {
    racy = 1;
    written.store(true, std::memory_order_relaxed);
  });
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  racy = 2;
  t.join();
}
ZOLT_TEST(signed_overflow) {
  volatile int big = INT_MAX;
  volatile int sum = big + 1;
  (void)sum;
}
}  // namespace planted
