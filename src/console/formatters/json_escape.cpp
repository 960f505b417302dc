#include "console/formatters/json_escape.hpp"

namespace zolt::test {

namespace {

// The escape of `c`, or an empty view when it is copied unchanged.
std::string_view escape_of(unsigned char c, char (&buf)[6]) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  if (c >= 0x20 && c != 0x7F) return {};
  constexpr char HEX[] = "0123456789abcdef";
  buf[0] = '\\';
  buf[1] = 'u';
  buf[2] = '0';
  buf[3] = '0';
  buf[4] = HEX[c >> 4];
  buf[5] = HEX[c & 0xF];
  return std::string_view(buf, sizeof buf);
}

}  // namespace

void append_json(std::string& out, EscapedString s) {
  const std::string_view text = s.text;
  // Runs of plain bytes are copied in one piece.
  std::size_t start = 0;
  char buf[6];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view esc =
        escape_of(static_cast<unsigned char>(text[i]), buf);
    if (esc.empty()) continue;
    out.append(text.substr(start, i - start));
    out.append(esc);
    start = i + 1;
  }
  out.append(text.substr(start));
}

std::string to_string(EscapedString s) {
  std::string out;
  out.reserve(s.text.size());
  append_json(out, s);
  return out;
}

}  // namespace zolt::test
