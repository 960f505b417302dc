/*
 * Shows that a consumer links the library, runs tests and matches panics.
 */
#include <zolt/test.hpp>

#include <string>

namespace consumer {
ZOLT_TEST(links_and_runs) { ZOLT_ASSERT_EQ(std::string("ab") + "c", "abc"); }
ZOLT_TEST(panics, zolt::test::should_panic("expected")) {
  zolt::test::panic("expected failure");
}
}  // namespace consumer
