// Built through pkg-config by meson.build and by the Makefile beside it.
#include <zolt/test.hpp>

#include <string>

namespace through_pkg_config {
ZOLT_TEST(links_and_runs) { ZOLT_ASSERT_EQ(std::string("pkg") + "-config", "pkg-config"); }
ZOLT_TEST(panics, zolt::test::should_panic("expected")) {
  zolt::test::panic("expected failure");
}
}  // namespace through_pkg_config
