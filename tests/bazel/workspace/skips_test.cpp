// A target whose tests all skip themselves: for Bazel every shard of it
// passes, as a test that skipped is no failure.
#include <zolt/test.hpp>

ZOLT_TEST(needs_a_gpu) { zolt::test::skip("needs a GPU"); }
ZOLT_TEST(needs_the_network) { zolt::test::skip("needs the network"); }
ZOLT_TEST(not_here, zolt::test::ignore("not here")) {}
