#include "console/formatters/xml_escape.hpp"

#include "platform/text.hpp"

namespace zolt::test {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// True for the bytes that start a character XML 1.0 cannot hold, given
// valid UTF-8 from `i` on; `len` is that character's length.
bool is_forbidden(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
  // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
  if (c == 0xEF && i + 2 < s.size() &&
      static_cast<unsigned char>(s[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
    len = 3;
    return true;
  }
  return false;
}

std::string replace_all(std::string_view text, std::string_view from,
                        std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string xml_text(std::string_view bytes) {
  std::string text =
      is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
  std::size_t len = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_forbidden(text, i, len)) {
      // Nothing to do for the usual text with no such character.
      std::string out = text.substr(0, i);
      for (; i < text.size(); i += len) {
        if (is_forbidden(text, i, len)) {
          out += REPLACEMENT;
        } else {
          out += text[i];
        }
      }
      return out;
    }
  }
  return text;
}

void append_xml_attribute(std::string& out, std::string_view text) {
  std::string clean;
  const bool plain = is_valid_utf8(text);
  if (!plain) {
    clean = xml_text(text);
    text = clean;
  }
  std::size_t start = 0;
  std::size_t len = 1;
  for (std::size_t i = 0; i < text.size(); i += len) {
    std::string_view esc;
    len = 1;
    switch (text[i]) {
      case '&':
        esc = "&amp;";
        break;
      case '<':
        esc = "&lt;";
        break;
      case '>':
        esc = "&gt;";
        break;
      case '"':
        esc = "&quot;";
        break;
      case '\'':
        esc = "&apos;";
        break;
      case '\t':
        esc = "&#x9;";
        break;
      case '\n':
        esc = "&#xA;";
        break;
      case '\r':
        esc = "&#xD;";
        break;
      default:
        if (!is_forbidden(text, i, len)) continue;
        esc = REPLACEMENT;
        break;
    }
    out.append(text.substr(start, i - start));
    out.append(esc);
    start = i + len;
  }
  out.append(text.substr(start));
}

std::string str_to_cdata(std::string_view text) {
  // Line feeds come after the first two steps, so that the section breaks
  // they add are not split again.
  std::string s = replace_all(text, "]]>", "]]]]><![CDATA[>");
  s = replace_all(s, "<?", "<]]><![CDATA[?");
  s = replace_all(s, "\n", "]]>&#xA;<![CDATA[");
  s = replace_all(s, "<![CDATA[]]>", "");
  return "<![CDATA[" + s + "]]>";
}

}  // namespace zolt::test
