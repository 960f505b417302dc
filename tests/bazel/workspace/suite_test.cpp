// Three hundred passing tests and one failing, for Bazel to split into
// shards.
#include <zolt/test.hpp>

#define SUITE_TEST(n) \
  ZOLT_TEST(t##n) { ZOLT_ASSERT_EQ((n) % 1000, (n)); }
#define SUITE_TEN(n)                                                    \
  SUITE_TEST(n##0) SUITE_TEST(n##1) SUITE_TEST(n##2) SUITE_TEST(n##3) \
  SUITE_TEST(n##4) SUITE_TEST(n##5) SUITE_TEST(n##6) SUITE_TEST(n##7) \
  SUITE_TEST(n##8) SUITE_TEST(n##9)
#define SUITE_HUNDRED(n)                                            \
  SUITE_TEN(n##0) SUITE_TEN(n##1) SUITE_TEN(n##2) SUITE_TEN(n##3) \
  SUITE_TEN(n##4) SUITE_TEN(n##5) SUITE_TEN(n##6) SUITE_TEN(n##7) \
  SUITE_TEN(n##8) SUITE_TEN(n##9)

namespace many {
SUITE_HUNDRED(1)
SUITE_HUNDRED(2)
SUITE_HUNDRED(3)
}  // namespace many

namespace odd {
ZOLT_TEST(fails) { ZOLT_ASSERT_EQ(1 + 1, 3, "the one failing test"); }
}  // namespace odd
