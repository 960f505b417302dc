/*
 * Checks the text helpers for formatting and parsing numbers, repairing UTF-8, trimming and
 * quoting against literal results. Where a test walks a table, the failure message carries the row
 * number or the input, so one bad case can be found among many. The tests share no state and can
 * run in any order.
 */
#include "platform/text.hpp"

#include <zolt/test.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zolt::test::text_tests {

ZOLT_TEST(shortest_doubles_are_positional) {
  struct Case {
    double value;
    const char* text;
  };
  // No exponent appears even at 1e21 or 1e-7. The sum 0.1 + 0.2 is a different double from 0.3, so
  // it needs all 17 digits.
  const Case cases[] = {
      {0.0, "0"},          {2.0, "2"},           {0.0015, "0.0015"},
      {1.5, "1.5"},        {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"}, {-2.5, "-2.5"},       {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    // The loop must bind by reference: the address of c minus the array start gives the index, so
    // the first case is "row 1".
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(format_shortest(c.value), c.text, row);
  }
}

// Read back exactly as written, the nearest double, whatever the locale's
// decimal point; anything but digits with at most one point is refused.
ZOLT_TEST(decimals_read_as_the_nearest_double) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"2", 2.0},         {"0.25", 0.25},     {".5", 0.5},
      {"3.", 3.0},        {"0.1", 0.1},       {"007", 7.0},
      {"123456.789", 123456.789},
      {"0.30000000000000004", 0.1 + 0.2},
      {"", std::nullopt},  {".", std::nullopt},  {"1.2.3", std::nullopt},
      {"-1", std::nullopt}, {"1e3", std::nullopt}, {" 1", std::nullopt},
      {"1,5", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt},
  };
  for (const Case& c : cases) {
    // Compares optionals, so a refused text matches only nullopt, and doubles must be exactly
    // equal.
    ZOLT_ASSERT(parse_decimal(c.text) == c.value, std::string("`") + c.text + "`");
  }
}

ZOLT_TEST(fixed_and_padded_numbers) {
  ZOLT_ASSERT_EQ(format_fixed(1.5, 3), "1.500");
  ZOLT_ASSERT_EQ(format_fixed(59.999, 2), "60.00");
  ZOLT_ASSERT_EQ(format_fixed(0.0, 3), "0.000");
  // The width of 6 counts the point and decimals: "5.50" gains two zeros, while "123.46" already
  // fills it.
  ZOLT_ASSERT_EQ(format_fixed_zero_padded(5.5, 6, 2), "005.50");
  ZOLT_ASSERT_EQ(format_fixed_zero_padded(123.456, 6, 2), "123.46");
  ZOLT_ASSERT_EQ(format_zero_padded(7, 3), "007");
  ZOLT_ASSERT_EQ(format_zero_padded(1234, 3), "1234");
  ZOLT_ASSERT_EQ(pad_left("ab", 5), "   ab");
  ZOLT_ASSERT_EQ(pad_left("abcdef", 3), "abcdef", "never cut");
}

ZOLT_TEST(invalid_utf8_becomes_replacement_characters) {
  struct Case {
    std::string in;
    // Owned strings, since rows such as r + "x" are temporaries that a view would outlive.
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // E2 82 begins a valid sequence and yields one replacement; ED A0 would start a surrogate, so
  // each of its three bytes is replaced alone.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", r},
      {"a\xC3", "a" + r},
      // A truncated three-byte sequence is one replacement, then the rest.
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    ZOLT_ASSERT_EQ(utf8_lossy(c.in), c.out, row);
  }
}

ZOLT_TEST(trim_whitespace_drops_ascii_white_space_at_both_ends) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"a", "a"},
      {" \ta b\r\n", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // NO-BREAK SPACE stays
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(trim_whitespace(c.in), c.out, quoted(c.in));
  }
}

ZOLT_TEST(quoted_escapes_like_a_debug_string) {
  ZOLT_ASSERT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  ZOLT_ASSERT_EQ(quoted("\t\r\n"), "\"\\t\\r\\n\"");
  // The explicit length keeps the leading NUL, which would otherwise end the literal.
  ZOLT_ASSERT_EQ(quoted(std::string_view("\0\x1b", 2)), "\"\\0\\u{1b}\"");
  ZOLT_ASSERT_EQ(quoted("\xC3\xA9"), "\"\xC3\xA9\"");
}

}  // namespace zolt::test::text_tests
