// Text as the inside of a JSON string. Bytes from 0x80 up pass through, so
// UTF-8 stays UTF-8; control bytes, the quote and the backslash are escaped;
// the solidus is not.
//
//   std::string line = "\"";
//   append_json(line, EscapedString{name});  // a"b -> a\"b
//   line += '"';
#ifndef ZOLT_CONSOLE_FORMATTERS_JSON_ESCAPE_HPP_
#define ZOLT_CONSOLE_FORMATTERS_JSON_ESCAPE_HPP_

#include <string>
#include <string_view>

namespace zolt::test {

struct EscapedString {
  std::string_view text;
};

// Appends the escaped text to `out`.
void append_json(std::string& out, EscapedString s);
std::string to_string(EscapedString s);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_JSON_ESCAPE_HPP_
