/*
 * Checks how text is escaped for XML, once against exact bytes and once by reading the output
 * back. The tables pin down what plain text, attribute values and CDATA come out as. The
 * round-trip tests hand the escaped string to read_attribute or read_cdata, two small strict
 * readers that stop and append a "?" marker at input they don't accept, so that malformed output
 * fails the comparison with the original text. Both round trips also require the output to hold no
 * line feed.
 */
#include "console/formatters/xml_escape.hpp"

#include <string>
#include <string_view>
#include <zolt/test.hpp>

namespace zolt::test::xml_escape_tests {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view FFFD = "\xef\xbf\xbd";

// What an XML parser reads from a run of CDATA sections and "&#xA;"
// references; "?" marks anything else, which the output must never hold.
std::string read_cdata(std::string_view s) {
  constexpr std::string_view OPEN = "<![CDATA[", CLOSE = "]]>", LF = "&#xA;";
  std::string text;
  while (!s.empty()) {
    // A reference counts only between sections. Inside one the whole span is copied as it stands,
    // so "&#xA;" there stays five characters of text.
    if (s.starts_with(LF)) {
      text += '\n';
      s.remove_prefix(LF.size());
    } else if (s.starts_with(OPEN)) {
      s.remove_prefix(OPEN.size());
      // The first "]]>" ends a section, as it does for a parser. So
      // "<![CDATA[x]]]]><![CDATA[>y]]>" reads as "x]]" and then ">y", together "x]]>y".
      const std::size_t end = s.find(CLOSE);
      if (end == std::string_view::npos) return text + "?unclosed";
      text += s.substr(0, end);
      s.remove_prefix(end + CLOSE.size());
    } else {
      return text + "?stray";
    }
  }
  return text;
}

// What an XML parser reads from an attribute value written between double
// quotes, or "?" where the value is not well-formed.
std::string read_attribute(std::string_view s) {
  struct Ref {
    std::string_view ref;
    char c;
  };
  constexpr Ref REFS[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},
                          {"&quot;", '"'}, {"&apos;", '\''}, {"&#x9;", '\t'},
                          {"&#xA;", '\n'}, {"&#xD;", '\r'}};
  std::string text;
  while (!s.empty()) {
    const char c = s.front();
    // A parser turns a raw tab or line break in an attribute value into a space, which would lose
    // the text, so these must arrive as references.
    if (c == '<' || c == '"' || c == '\n' || c == '\r' || c == '\t') {
      return text + "?raw";
    }
    if (c != '&') {
      text += c;
      s.remove_prefix(1);
      continue;
    }
    bool known = false;
    // A decoded character isn't looked at again: "&amp;#xA;" gives "&" and then the plain
    // characters "#xA;", not a line feed.
    for (const Ref& r : REFS) {
      if (s.starts_with(r.ref)) {
        text += r.c;
        s.remove_prefix(r.ref.size());
        known = true;
        break;
      }
    }
    if (!known) return text + "?ref";
  }
  return text;
}

std::string attribute(std::string_view text) {
  std::string out;
  append_xml_attribute(out, text);
  return out;
}

}  // namespace

ZOLT_TEST(text_keeps_only_characters_xml_can_hold) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  // "a\x01" is a literal of its own because the "b" after it is a hex digit and would join the
  // escape. "\0"sv carries its length, where a plain literal would make an empty view. Two stray
  // bytes give two replacements, while the three bytes of U+FFFE give one.
  const Case cases[] = {
      {"", ""},
      {"plain\ttab\nline\rcr", "plain\ttab\nline\rcr"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\x01"
       "b\x1b[0m\x7f",
       "a" + std::string(FFFD) + "b" + std::string(FFFD) + "[0m\x7f"},
      {"\0"sv, std::string(FFFD)},
      {"bad \xff\xfe end",
       "bad " + std::string(FFFD) + std::string(FFFD) + " end"},
      // U+FFFE and U+FFFF are not characters to XML; U+FFFD itself stays.
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
       std::string(FFFD) + std::string(FFFD) + std::string(FFFD)},
      {"\xef\xbf\xbc", "\xef\xbf\xbc"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(xml_text(c.bytes), c.expected, c.expected);
  }
}

ZOLT_TEST(attribute_values_escape_markup_and_line_breaks) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // An ampersand is escaped whatever follows it, so text that already looks escaped is escaped
  // again. CR and LF get a reference each, even side by side.
  const Case cases[] = {
      {"net::tests", "net::tests"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"one\ntwo\r\n\tthree", "one&#xA;two&#xD;&#xA;&#x9;three"},
      {"&amp;", "&amp;amp;"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bell\x07 bad\xff", "bell\xef\xbf\xbd bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(attribute(c.text), std::string(c.expected),
                   std::string(c.expected));
  }
}

ZOLT_TEST(attribute_values_read_back_to_the_text) {
  const std::string_view texts[] = {
      "panic did not contain expected string\n      panic message: "
      "\"got \\\"x\\\" & <y>\"\n expected substring: \"z\"",
      "&&&;;<<>>\"\"''",
      "&#xA; is not a line feed",
      "\r\n\t \n",
      "caf\xc3\xa9 <\xe2\x82\xac>",
  };
  for (const std::string_view text : texts) {
    const std::string value = attribute(text);
    ZOLT_ASSERT(value.find('\n') == std::string::npos, value);
    ZOLT_ASSERT_EQ(read_attribute(value), std::string(text), value);
  }
}

ZOLT_TEST(cdata_splits_what_would_end_a_section_and_drops_line_feeds) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // "]]>" is cut after "]]", so one section ends in "]]]]>" and the next starts with ">". "<?" is
  // cut between its two characters in the same way.
  const Case cases[] = {
      {"", "<![CDATA[]]>"},
      {"a", "<![CDATA[a]]>"},
      // The empty section the wrap makes after the last line feed stays.
      {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
      {"\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"]]>\n", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
      {"<tag> & \"q\"", "<![CDATA[<tag> & \"q\"]]>"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(str_to_cdata(c.text), std::string(c.expected),
                   std::string(c.expected));
  }
}

ZOLT_TEST(cdata_reads_back_to_the_text_on_one_line) {
  // In "]]\n>" a line feed parts the pieces of a terminator, and "<![CDATA[x]]>" must come back as
  // text instead of being taken for a section.
  const std::string_view texts[] = {
      "",
      "\n",
      "\n\n\n",
      "]]>",
      "]]]]>>",
      "]]\n>",
      "]\n]>",
      "<?<?\n?>",
      "<![CDATA[x]]>",
      "end ]]> pi <?xml?> & <tag>\nbad \xef\xbf\xbd\n\nlast",
      "thread 'a' panicked at a.cpp:1:2:\nboom\n",
  };
  for (const std::string_view text : texts) {
    const std::string cdata = str_to_cdata(text);
    ZOLT_ASSERT(cdata.find('\n') == std::string::npos, cdata);
    ZOLT_ASSERT_EQ(read_cdata(cdata), std::string(text), cdata);
  }
}

}  // namespace zolt::test::xml_escape_tests
