// Text helpers: number formatting ({:.N}, {:>N}, {:0W.N}), shortest
// round-trip doubles, lossy UTF-8 decoding and quoting.
#ifndef ZOLT_PLATFORM_TEXT_HPP_
#define ZOLT_PLATFORM_TEXT_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zolt::test {

// {:.N}: fixed notation with exactly `decimals` digits after the point.
std::string format_fixed(double v, int decimals);
// {:0W.N}: as format_fixed, zero-padded on the left to `width` characters.
std::string format_fixed_zero_padded(double v, int width, int decimals);
// {:>N}: right-aligned in `width` columns (never cut).
std::string pad_left(std::string_view text, std::size_t width);
// {:0W}: decimal, zero-padded on the left.
std::string format_zero_padded(std::uint64_t v, std::size_t width);
// The shortest decimal that reads back as `v`, never with an exponent:
// 2 -> "2", 0.0015 -> "0.0015".
std::string format_shortest(double v);
// Decimal digits with at most one point ("2", "0.25", ".5", "3."), read as
// the nearest double whatever the locale; nothing for any other text.
std::optional<double> parse_decimal(std::string_view text);

// `text` without the ASCII white space (" \t\n\v\f\r") at either end.
std::string_view trim_whitespace(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
inline std::string utf8_lossy(std::span<const unsigned char> bytes) {
  return utf8_lossy(std::string_view(
      reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Double-quoted with backslash escapes for \ " \t \r \n \0 and \u{..} for
// other non-printable characters.
std::string quoted(std::string_view text);

// An unsigned 64-bit decimal: an optional "+" and digits, nothing else.
// The error is one of "cannot parse integer from empty string", "invalid
// digit found in string", "number too large to fit in target type".
Result<std::uint64_t, std::string> parse_u64(std::string_view text);

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_TEXT_HPP_
