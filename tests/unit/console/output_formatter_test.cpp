/*
 * Checks that write_stderr_delimiter appends its heading to a buffer of captured output so that
 * the heading begins a new line.
 */
#include "console/formatters/output_formatter.hpp"

#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

namespace zolt::test::output_formatter_tests {

ZOLT_TEST(the_stderr_delimiter_starts_on_a_line_of_its_own) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  // A line feed is added only after an unfinished last line, as in the second row; an empty buffer
  // gets none, and existing line feeds are kept.
  const Case cases[] = {
      {"", "---- m::t stderr ----\n"},
      {"out", "out\n---- m::t stderr ----\n"},
      {"out\n", "out\n---- m::t stderr ----\n"},
      {"\n\n", "\n\n---- m::t stderr ----\n"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    std::vector<unsigned char> buf(c.before.begin(), c.before.end());
    write_stderr_delimiter(buf, TestName::dynamic_name("m::t"));
    ZOLT_ASSERT_EQ(std::string(buf.begin(), buf.end()), c.after, row);
  }
}

}  // namespace zolt::test::output_formatter_tests
