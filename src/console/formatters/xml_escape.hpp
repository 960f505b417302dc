// Text inside an XML 1.0 document: attribute values and CDATA sections.
//
// XML 1.0 cannot hold control characters other than tab, line feed and
// carriage return, nor U+FFFE and U+FFFF, not even as character references
// or inside CDATA, and a document that declares UTF-8 must be valid UTF-8.
// Every function here therefore first turns invalid UTF-8 sequences and
// those characters into U+FFFD, so that the document stays well-formed
// whatever a test prints or is named.
//
//   std::string attr = "name=\"";
//   append_xml_attribute(attr, "a<b & \"c\"");  // a&lt;b &amp; &quot;c&quot;
//   std::string out = str_to_cdata(xml_text("a\n"));
#ifndef ZOLT_CONSOLE_FORMATTERS_XML_ESCAPE_HPP_
#define ZOLT_CONSOLE_FORMATTERS_XML_ESCAPE_HPP_

#include <string>
#include <string_view>

namespace zolt::test {

// `bytes` decoded as UTF-8, with each invalid sequence and each character
// XML cannot hold replaced by U+FFFD.
std::string xml_text(std::string_view bytes);

// Appends `text` as the inside of a double-quoted attribute value: the five
// markup characters as entities, and tab, line feed and carriage return as
// character references, so that the value stays on one line and a parser
// reads back exactly the text (attribute normalisation would otherwise turn
// them into spaces).
void append_xml_attribute(std::string& out, std::string_view text);

// `text` as CDATA sections on one line: "]]>" and "<?" are split across two
// sections, each line feed becomes "&#xA;" between sections, empty sections
// are dropped, and the whole is wrapped in "<![CDATA[" and "]]>". `text`
// should already be what xml_text returns.
std::string str_to_cdata(std::string_view text);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_FORMATTERS_XML_ESCAPE_HPP_
