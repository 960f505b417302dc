/*
 * Checks utc_timestamp, which turns seconds since the start of 1970 into text, against fixed rows
 * at the edges of days and years, on leap days and at the last second of 9999.
 */
#include "platform/clock.hpp"

#include <zolt/test.hpp>

#include <cstdint>
#include <string>

namespace zolt::test::clock_tests {

ZOLT_TEST(moments_read_as_iso_8601_in_utc) {
  struct Row {
    std::uint64_t secs;
    const char* text;
  };
  // 86399 is 24 * 3600 - 1, the last second of the first day.
  const Row rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a century
      {1709164800, "2024-02-29T00:00:00Z"},  // and of an ordinary year
      {1735689599, "2024-12-31T23:59:59Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Row& row : rows) {
    ZOLT_ASSERT_EQ(utc_timestamp(row.secs), std::string(row.text),
                   std::to_string(row.secs));
  }
}

}  // namespace zolt::test::clock_tests
