/*
 * Checks how values, floating-point numbers and text differences are written out for a reader, and
 * how a list written as source text is cut into its items. Most tests compare a result with its
 * exact expected text, so a change in escaping, spacing or prefixes shows up here. The tests share
 * no state and can run in any order.
 */
#include "core/value_text.hpp"

#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

namespace zolt::test::value_text_tests {

ZOLT_TEST(texts_are_quoted_with_escapes) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  // The text with a nul is given its length, 5, because a view made from the bare literal would
  // stop at the nul.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\rlf\n", "\"cr\\rlf\\n\""},
      {std::string_view("nul\0!", 5), "\"nul\\0!\""},
      {"back\\slash \"quote\"", "\"back\\\\slash \\\"quote\\\"\""},
      {"esc\x1b del\x7f", "\"esc\\u{1b} del\\u{7f}\""},
      // Valid UTF-8 stays; each byte of an invalid sequence is escaped.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", "\"\\xff\""},
      {"\xc3", "\"\\xc3\""},
      {"\xc3(", "\"\\xc3(\""},
      {"\xe2\x82", "\"\\xe2\\x82\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
  };
  for (const Case& c : cases) {
    ZOLT_CHECK_EQ(quote_value(c.text), c.quoted);
  }
  // Only the quote that delimits the text is escaped: the single one here, the double one in
  // strings. A lone byte such as 0xe9 is not valid UTF-8 and is shown in hex.
  ZOLT_CHECK_EQ(quote_char('\''), "'\\''");
  ZOLT_CHECK_EQ(quote_char('"'), "'\"'");
  ZOLT_CHECK_EQ(quote_char('\xe9'), "'\\xe9'");
}

// Values without a printer: their bytes in memory order, so that two values
// that differ never look alike; without them when they hold no value.
ZOLT_TEST(values_without_a_printer_show_their_bytes) {
  const unsigned char bytes[] = {0x01, 0xab, 0x00, 0xff};
  ZOLT_CHECK_EQ(unprintable_value(bytes, 4),
                "<4-byte value without operator<<: 01 ab 00 ff>");
  ZOLT_CHECK_EQ(unprintable_value(bytes, 1),
                "<1-byte value without operator<<: 01>");
  // A null pointer means that there are no bytes to show, so only the size is given.
  ZOLT_CHECK_EQ(unprintable_value(nullptr, 32),
                "<32-byte value without operator<<>");
  // Still no label for a case of a table.
  ValueTextImpl text;
  text.put_unprintable(bytes, 2);
  ZOLT_CHECK(text.unprintable());
}

ZOLT_TEST(floating_point_is_shortest_round_trip) {
  ZOLT_CHECK_EQ(shortest(0.1), "0.1");
  ZOLT_CHECK_EQ(shortest(0.1 + 0.2), "0.30000000000000004");
  // Shortest for a float: widened to double first, the same value would need many more digits.
  ZOLT_CHECK_EQ(shortest(0.1f), "0.1");
  ZOLT_CHECK_EQ(shortest(1e21), "1e+21");
  ZOLT_CHECK_EQ(shortest(-0.0), "-0");
  ZOLT_CHECK_EQ(shortest(2.5L), "2.5");
}

ZOLT_TEST(line_diffs_keep_common_lines) {
  struct Case {
    const char* what;
    std::string_view left;
    std::string_view right;
    std::string_view diff;
  };
  // Kept lines get four spaces, removed ones a minus and added ones a plus. A moved line counts as
  // removed and added. An empty side has no lines, and a final newline starts no further line.
  const Case cases[] = {
      {"one line changed", "a\nb\nc", "a\nx\nc",
       "    a\n  - b\n  + x\n    c\n"},
      {"a line added at the end", "a\nb", "a\nb\nc", "    a\n    b\n  + c\n"},
      {"a line removed at the start", "a\nb", "b", "  - a\n    b\n"},
      {"moved line", "a\nb\nc", "b\nc\na", "  - a\n    b\n    c\n  + a\n"},
      {"all different", "a\nb", "c", "  - a\n  - b\n  + c\n"},
      {"an empty side", "", "a\n", "  + a\n"},
      {"blank lines count", "a\n\nb", "a\nb", "    a\n  - \n    b\n"},
  };
  for (const Case& c : cases) {
    ZOLT_CHECK_EQ(line_diff(c.left, c.right), c.diff, c.what);
  }
}

ZOLT_TEST(lists_split_at_their_own_commas) {
  using Parts = std::vector<std::string_view>;
  ZOLT_CHECK_EQ(split_list("a, f(b, c), d", false),
                (Parts{"a", "f(b, c)", "d"}));
  ZOLT_CHECK_EQ(split_list("v[1, 2], {3, 4}, \"x, y\", ','", false),
                (Parts{"v[1, 2]", "{3, 4}", "\"x, y\"", "','"}));
  // In expressions < is an operator; in a list of types a bracket.
  ZOLT_CHECK_EQ(split_list("a < b, c > d", false), (Parts{"a < b", "c > d"}));
  // With the flag true, angle brackets nest, so the commas inside the map and its pair do not
  // split.
  ZOLT_CHECK_EQ(
      split_list("int, std::map<int, std::pair<int, int>>, long", true),
      (Parts{"int", "std::map<int, std::pair<int, int>>", "long"}));
  ZOLT_CHECK_EQ(split_list("x", true), (Parts{"x"}));
}

}  // namespace zolt::test::value_text_tests
