/*
 * Turns numbers and raw bytes into report text and parses numbers back, without any state kept
 * between calls. Floating-point output starts from std::to_chars, whose digits the formatters pad
 * or rearrange. The UTF-8 functions share one sequence checker, which decides both what is valid
 * and how far to move past what is not, and quoting decodes through it before it escapes. Parsers
 * report bad input in their return value: an empty optional or an error text.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <system_error>

namespace zolt::test {

std::string format_fixed(double v, int decimals) {
  // to_chars rounds correctly from the double's exact value.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                         decimals);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  // Only huge values with many decimals overflow the buffer.
  std::string big(4096, '\0');
  // The largest doubles have 309 digits before the point, so the first buffer runs out at about
  // 200 decimals. If this one is too small as well, the result is an empty string.
  r = std::to_chars(big.data(), big.data() + big.size(), v,
                    std::chars_format::fixed, decimals);
  big.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - big.data())
                                 : 0);
  return big;
}

std::string format_fixed_zero_padded(double v, int width, int decimals) {
  std::string s = format_fixed(v, decimals);
  // `width` must not be negative: the cast would turn it into a huge size.
  const std::size_t w = static_cast<std::size_t>(width);
  if (s.size() >= w) return s;
  const std::size_t sign = (!s.empty() && s[0] == '-') ? 1 : 0;
  // Zeros go after the sign: -1.5 with width 6 and one decimal becomes "-001.5".
  s.insert(sign, w - s.size(), '0');
  return s;
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::string s;
  // Width is counted in bytes, so a multi-byte character takes up more than one.
  if (text.size() < width) s.assign(width - text.size(), ' ');
  s.append(text);
  return s;
}

std::string format_zero_padded(std::uint64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::optional<double> parse_decimal(std::string_view text) {
  // Checked before the stream sees it, since the stream would also take signs, exponents and
  // leading blanks, and would stop quietly at trailing text.
  if (text.empty() || text == "." ||
      text.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(text.begin(), text.end(), '.') > 1) {
    return std::nullopt;
  }
  // Through the classic locale's stream: not every C++ library reads
  // floating point with from_chars yet, and strtod follows the C locale.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double v = 0;
  in >> v;
  // Digits too many for a double's range fail here as well.
  if (in.fail()) return std::nullopt;
  return v;
}

std::string format_shortest(double v) {
  // Handled first because the text for these has no 'e' for the code below to split at.
  if (!std::isfinite(v)) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
  }
  // Shortest round-trip digits first, then written out positionally.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  const int exp = std::stoi(std::string(sci.substr(e + 1)));
  std::string out;
  if (!mant.empty() && mant[0] == '-') {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  // digits = d1 d2 ... dn, value = 0.d1d2...dn * 10^(exp + 1)
  const int point = exp + 1;
  // 0.0015 arrives as "1.5e-03": digits "15", point -2, so two zeros go between "0." and the
  // digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1500 arrives as "1.5e+03": digits "15", point 4, so two zeros follow. Zero itself has point
    // 1 and stays "0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 arrives as "1.25e+01": digits "125" are split at point 2.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; also
// reports how many bytes to skip for one replacement character.
std::size_t valid_sequence(std::string_view s, std::size_t i,
                           std::size_t& skip) noexcept {
  const auto b = [&](std::size_t k) {
    return static_cast<unsigned char>(s[i + k]);
  };
  const unsigned char c = b(0);
  skip = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte only. The narrowed ones below shut out overlong forms (after E0 and
  // F0), surrogates (after ED) and values above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A truncated or broken sequence is replaced as one unit: the lead byte
  // and the continuation bytes that were valid so far.
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char x = b(k);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted in `skip`, so the caller looks at it again as a possible
    // lead byte: E2 41 gives one replacement character and then "A".
    if (x < l || x > h) return 0;
    skip = k + 1;
  }
  return n;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) noexcept {
  constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(WHITE_SPACE);
  // Without this return, substr would throw on npos inside a noexcept function.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t skip = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = valid_sequence(text, i, skip);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t skip = 1;
    const std::size_t n = valid_sequence(bytes, i, skip);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += skip;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  // Once decoded, bytes from 0x80 up belong to valid sequences and pass through the default case
  // unchanged.
  const std::string s = utf8_lossy(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

Result<std::uint64_t, std::string> parse_u64(std::string_view text) {
  if (text.empty()) {
    return Err{std::string("cannot parse integer from empty string")};
  }
  if (text.front() == '+') {
    text.remove_prefix(1);
    // A lone "+" is an invalid digit, not an empty string; a second "+" is refused by the loop.
    if (text.empty()) return Err{std::string("invalid digit found in string")};
  }
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return Err{std::string("invalid digit found in string")};
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `n` never wraps. With n at 1844674407370955161 a final 5 just
    // fits and a 6 is refused. Digits are read in order, so a number that overflows before a bad
    // character is reported as too large.
    if (n > (MAX - digit) / 10) {
      return Err{std::string("number too large to fit in target type")};
    }
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace zolt::test
