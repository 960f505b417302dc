// Tests named by text, fixtures' tests and tests with sections, declared as
// users declare them: each is one CTest test, run with --exact.
#include <string>
#include <vector>
#include <zolt/test.hpp>

ZOLT_TEST_CASE("parses a --flag") {
  std::string arg = "--";
  ZOLT_SECTION("short") { ZOLT_CHECK_EQ(arg + "f", "--f"); }
  ZOLT_SECTION("long") { ZOLT_CHECK_EQ(arg + "flag", "--flag"); }
}

namespace net {
ZOLT_TEST_CASE("connects; then \"closes\" [twice]") {}
ZOLT_TEST_CASE("fails on one path") {
  ZOLT_SECTION("good") {}
  ZOLT_SECTION("bad") { ZOLT_CHECK(false, "on the bad path"); }
}
}  // namespace net

struct Db {
  std::vector<int> rows;
};
const int SIZES[] = {1, 2};

namespace db {
ZOLT_TEST_F(Db, starts_empty) { ZOLT_ASSERT(rows.empty()); }
ZOLT_TEST_F_CASES(Db, grows, (int n), SIZES) {
  rows.resize(static_cast<std::size_t>(n));
  ZOLT_ASSERT_EQ(rows.size(), n);
}
}  // namespace db
