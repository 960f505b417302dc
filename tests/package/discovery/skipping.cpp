// Tests that skip themselves, and one that fails a check before it skips
// (it fails): CTest must see the skips as skipped and the failure as failed,
// one test at a time and in shards.
#include <zolt/test.hpp>

ZOLT_TEST(a_skips) { zolt::test::skip("needs a GPU"); }
ZOLT_TEST(b_skips) { zolt::test::skip("needs the network"); }
ZOLT_TEST(c_skips) { zolt::test::skip("needs a GPU"); }
ZOLT_TEST(d_ignored, zolt::test::ignore("not here")) {}
ZOLT_TEST(e_check_fails_then_skips) {
  ZOLT_CHECK_EQ(1 + 1, 3);
  zolt::test::skip("too late: a check failed");
}
