/*
 * Pins down how EscapedString turns into JSON text, through to_string and through append_json. A
 * table fixes exact spellings, a sweep over all 256 byte values checks that the result can stand
 * between quotes, and the last test checks that appending keeps the earlier text.
 */
#include "console/formatters/json_escape.hpp"

#include <string>
#include <string_view>
#include <zolt/test.hpp>

namespace zolt::test::json_escape_tests {

ZOLT_TEST(escapes_quotes_backslashes_and_control_bytes) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  using namespace std::string_view_literals;
  // The sv suffix on the NUL row keeps its length at two; without it the view would end at the NUL
  // and be empty.
  const Case cases[] = {
      {"", ""},
      {"plain text / solidus", "plain text / solidus"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\0x"sv, "\\u0000x"},
      {"\x01\x1b\x1f\x7f", "\\u0001\\u001b\\u001f\\u007f"},
      {"\x0b", "\\u000b"},
      {" ~", " ~"},
      // UTF-8 and any other byte from 0x80 up pass through untouched.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\x80\xff", "\x80\xff"},
      {"tab\there\x1b[0m\"", "tab\\there\\u001b[0m\\\""},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(to_string(EscapedString{c.text}), std::string(c.escaped),
                   std::string(c.escaped));
  }
}

ZOLT_TEST(no_byte_survives_that_would_end_or_break_a_json_string) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string escaped = to_string(EscapedString{all});
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    ZOLT_ASSERT(c >= 0x20 && c != 0x7F, "control byte at " + std::to_string(i));
    // Skipping the next byte keeps an escaped quote from counting as a bare one.
    if (c == '\\') {
      ++i;  // the escaped character
      continue;
    }
    ZOLT_ASSERT(c != '"', "bare quote at " + std::to_string(i));
  }
  // The high half comes out exactly as it went in, at the end.
  ZOLT_ASSERT_EQ(escaped.substr(escaped.size() - 128), all.substr(128));
}

ZOLT_TEST(appends_to_what_is_there) {
  std::string line = "{ \"name\": \"";
  append_json(line, EscapedString{"a\"b"});
  line += '"';
  ZOLT_ASSERT_EQ(line, std::string("{ \"name\": \"a\\\"b\""));
}

}  // namespace zolt::test::json_escape_tests
