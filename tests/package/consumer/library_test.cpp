// A test in a static library: nothing refers to this object file.
#include <zolt/test.hpp>

namespace in_library {
ZOLT_TEST(kept) { ZOLT_ASSERT_EQ(2 * 21, 42); }
}  // namespace in_library
