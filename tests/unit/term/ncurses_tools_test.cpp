/*
 * Checks the helper that reads infocmp's output, first the decoding of escapes through unescape,
 * then a whole listing through parse_infocmp. The input is written out in the tests, so no
 * installed tool is needed.
 */
#include "ncurses_tools.hpp"

#include <string>
#include <zolt/test.hpp>

#include "platform/text.hpp"

namespace zolt::test::ncurses_tools_tests {

// The reference comparisons are only as good as this reading of infocmp's
// source form.
ZOLT_TEST(infocmp_source_form_reads_back_to_bytes) {
  struct Case {
    const char* source;
    std::string bytes;
  };
  // An octal escape takes three digits at most: \2333 is byte 0x9b followed by a literal 3. Both
  // \0 and \000 give 0x80, since a NUL would end a compiled string.
  const Case cases[] = {
      {"\\E[3%p1%dm", "\x1b[3%p1%dm"},
      {"\\e(B\\E[m", "\x1b(B\x1b[m"},
      {"^A^[^?", "\x01\x1b\x7f"},
      {"\\036A\\2333",
       "\x1e"
       "A\x9b"
       "3"},
      {"\\0\\000x", "\x80\x80x"},
      {"\\s\\,\\^\\\\\\:", " ,^\\:"},
      {"\\n\\l\\r\\t\\b\\f\\a", "\n\n\r\t\b\f\a"},
      {"%'x'%{8}", "%'x'%{8}"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(zolt::test::quoted(ncurses_tools::unescape(c.source)),
                   zolt::test::quoted(c.bytes), c.source);
  }
}

ZOLT_TEST(infocmp_listing_parses_into_capabilities) {
  // The listing mixes both number forms, 0x100 being 256. The escaped comma in sgr0 belongs to its
  // value, while a bare one ends a capability.
  const auto d = ncurses_tools::parse_infocmp(
      "#\tReconstructed via infocmp from file: /x/t\n"
      "t|t-alias|Test terminal,\n"
      "\tam,\n"
      "\tcolors#0x100,\n"
      "\tcols#80,\n"
      "\tsetaf=\\E[3%p1%dm,\n"
      "\tsgr0=\\E[m\\,x,\n"
      "\tsetab@,\n");
  ZOLT_ASSERT_EQ(d.names.size(), 3u);
  ZOLT_ASSERT_EQ(d.names[2], "Test terminal");
  ZOLT_ASSERT_EQ(d.booleans.size(), 1u);
  ZOLT_ASSERT_EQ(d.numbers.at("colors"), 256);
  ZOLT_ASSERT_EQ(d.numbers.at("cols"), 80);
  ZOLT_ASSERT_EQ(d.strings.at("setaf"), "\x1b[3%p1%dm");
  ZOLT_ASSERT_EQ(d.strings.at("sgr0"), "\x1b[m,x");
  ZOLT_ASSERT_EQ(d.cancelled.size(), 1u);
  ZOLT_ASSERT_EQ(d.cancelled[0], "setab");
}

}  // namespace zolt::test::ncurses_tools_tests
