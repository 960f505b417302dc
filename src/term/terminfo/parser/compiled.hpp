// The compiled terminfo format, as the standard terminfo compiler writes
// it: a header of sizes, the names, then booleans, numbers and string
// offsets by capability position, then the string table. Positions are
// named by the tables below. An extended section after the string table is
// not read.
//
//   SpanReader in(file_bytes);
//   auto info = parse(in);  // a TermInfo, or the reason as text
//
// The input may be anything: every malformed file, truncated or lying
// about its sizes or offsets, is a message, never a crash.
#ifndef ZOLT_TERM_TERMINFO_PARSER_COMPILED_HPP_
#define ZOLT_TERM_TERMINFO_PARSER_COMPILED_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "term/terminfo/terminfo.hpp"

namespace zolt::test {

// Short names of the capability positions, in file order, the obsolete
// termcap-derived ones included. STRING_NAMES holds "_" where the string
// is keyed by its long name, the same position of STRING_LONG_NAMES.
extern const std::array<std::string_view, 44> BOOL_NAMES;
extern const std::array<std::string_view, 39> NUMBER_NAMES;
extern const std::array<std::string_view, 414> STRING_NAMES;
extern const std::array<std::string_view, 414> STRING_LONG_NAMES;

// Where the parser's bytes come from. read() takes at most buf.size()
// bytes and returns 0 only at the end of the input.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  virtual ~ByteReader() = default;

  virtual IoResult<std::size_t> read(std::span<unsigned char> buf) = 0;
};

// Reads bytes held in memory; they must outlive the reader.
class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(std::span<const unsigned char> bytes) : rest_(bytes) {}
  explicit SpanReader(std::string_view bytes)
      : rest_(reinterpret_cast<const unsigned char*>(bytes.data()),
              bytes.size()) {}
  IoResult<std::size_t> read(std::span<unsigned char> buf) override;

 private:
  std::span<const unsigned char> rest_;
};

// Exactly 2 or 4 bytes, little-endian, or the read error's text.
Result<std::uint16_t, std::string> read_le_u16(ByteReader& in);
Result<std::uint32_t, std::string> read_le_u32(ByteReader& in);
// One byte; "end of file" when there is none.
Result<std::uint8_t, std::string> read_byte(ByteReader& in);

// One compiled description, or why it cannot be read.
Result<TermInfo, std::string> parse(ByteReader& in);

// The description used for mintty when none can be loaded: eight colours,
// bold and reset as ANSI sequences.
TermInfo msys_terminfo();

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINFO_PARSER_COMPILED_HPP_
