/*
 * Turns values into the text that reports show, compares texts line by line and splits expression
 * lists. ValueTextImpl gathers one value from a series of calls in text_, which its own stream_
 * also writes to through Appender, so direct and streamed text stay in call order. Calls that add
 * text or a manipulator pass through piece(), which tracks whether the value is still a single
 * text. StreamValueText offers the same forms but writes straight to an existing stream.
 */
#include "core/value_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "platform/text.hpp"

namespace zolt::test {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned char>(s[i]);
  };
  // Reads s[0] at once, so `s` must not be empty; quote_value() calls this only while text
  // remains.
  const unsigned char c = b(0);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned code = 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1Fu;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0Fu;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (b(i) & 0x3Fu);
  }
  // The bytes E2 82 AC build 2, then 0x82, then 0x20AC, which passes. E0 80 80 builds 0, under the
  // three-byte minimum of 0x800, and ED A0 80 builds the surrogate 0xD800; both are refused, so
  // quote_value() escapes their bytes one at a time.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return n;
}

void escape_byte(std::string& out, unsigned char c, char quote) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (c == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (c < 0x20 || c == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
    out += buf;
  } else if (c >= 0x80) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  } else {
    out += static_cast<char>(c);
  }
}

template <class T>
std::string shortest_of(T v) {
  char buf[128];
  // Without a precision, to_chars picks the shortest digits that read back in the type T, so each
  // overload must keep its own type: 0.1f gives 0.1, but widened to double it would give
  // 0.10000000149011612.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final line feed ends the last line instead of starting an empty one: "a\n" and "a" both give
  // one line, "a\n\nb" gives three, and empty text gives none. The views point into `text`, which
  // must outlive them.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string quote_value(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const std::size_t n = utf8_sequence(text);
    // Longer sequences are copied whole. Plain ASCII (1) and an invalid byte (0) both fall through
    // and use up one byte, so the loop always advances.
    if (n > 1) {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    escape_byte(out, static_cast<unsigned char>(text[0]), '"');
    text.remove_prefix(1);
  }
  out += '"';
  return out;
}

std::string unprintable_value(const void* bytes, std::size_t size) {
  std::string out =
      "<" + std::to_string(size) + "-byte value without operator<<";
  if (bytes != nullptr) {
    constexpr char HEX[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    out += ':';
    for (std::size_t i = 0; i < size; ++i) {
      out += ' ';
      out += HEX[p[i] >> 4];
      out += HEX[p[i] & 0xf];
    }
  }
  out += '>';
  return out;
}

std::string quote_char(char c) {
  std::string out = "'";
  escape_byte(out, static_cast<unsigned char>(c), '\'');
  out += '\'';
  return out;
}

std::string shortest(double v) { return shortest_of(v); }
std::string shortest(float v) { return shortest_of(v); }
std::string shortest(long double v) { return shortest_of(v); }

std::string line_diff(std::string_view left, std::string_view right) {
  const std::vector<std::string_view> a = lines_of(left);
  const std::vector<std::string_view> b = lines_of(right);
  // Lines alike at both ends need no table.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  // The bounds keep the tail from reusing lines the head took: for "x" against "x\nx" the head is
  // 1 and the tail must stay 0.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  std::string out;
  const auto line = [&out](const char* mark, std::string_view text) {
    out += mark;
    out += text;
    out += '\n';
  };
  for (std::size_t i = 0; i < head; ++i) line("    ", a[i]);
  // The longest common subsequence of the middles, when its table is of a
  // reasonable size; else the middles are shown as replaced.
  if (n * m <= 4'000'000) {
    // at(i, j) is the length of the longest common subsequence of the middle lines from i and j
    // onward. The extra row and column stay 0 as the base case, and filling from the end lets the
    // walk below run forward and emit lines in order.
    std::vector<std::size_t> lcs((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
      return lcs[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i] == b[head + j]
                       ? at(i + 1, j + 1) + 1
                       : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        line("    ", a[head + i]);
        ++i;
        ++j;
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        // A tie drops the left line first, so a changed line reads as "  - x" followed by "  + y".
        // The tests before the table lookup keep i + 1 and j + 1 inside it.
        line("  - ", a[head + i++]);
      } else {
        line("  + ", b[head + j++]);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) line("  - ", a[head + i]);
    for (std::size_t j = 0; j < m; ++j) line("  + ", b[head + j]);
  }
  for (std::size_t i = a.size() - tail; i < a.size(); ++i) line("    ", a[i]);
  return out;
}

std::vector<std::string_view> split_list(std::string_view text,
                                         bool angle_brackets) {
  std::vector<std::string_view> parts;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  const auto add = [&](std::size_t end) {
    std::string_view part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    parts.push_back(part);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{' ||
               (c == '<' && angle_brackets)) {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' ||
               (c == '>' && angle_brackets)) {
      // An unmatched closer leaves the depth at 0; a negative depth would keep later commas from
      // splitting.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      // In "f(a, b), c" the comma at index 3 has depth 1 and is kept, while the one at index 7
      // splits.
      add(i);
      start = i + 1;
    }
  }
  add(text.size());
  return parts;
}

// The appender refers to text_ and the stream points at the appender, so the members must be
// declared in that order and the object must not be copied.
ValueTextImpl::ValueTextImpl() : appender_(text_), stream_(&appender_) {}

void ValueTextImpl::piece() {
  // The first piece leaves only_text_ alone; a later one clears it, as the value is then no longer
  // one text.
  if (pieces_++ == 0) return;
  only_text_.reset();
}

void ValueTextImpl::put(bool v) {
  piece();
  text_ += v ? "true" : "false";
}
void ValueTextImpl::put(char v) {
  piece();
  text_ += quote_char(v);
}
void ValueTextImpl::put(long long v) {
  piece();
  // After a manipulator such as std::hex, 255 goes through the stream and shows as ff; otherwise
  // the stream is bypassed.
  if (manipulated_) {
    stream_ << v;
  } else {
    text_ += std::to_string(v);
  }
}
void ValueTextImpl::put(unsigned long long v) {
  piece();
  if (manipulated_) {
    stream_ << v;
  } else {
    text_ += std::to_string(v);
  }
}
void ValueTextImpl::put(long double v) {
  piece();
  if (manipulated_) {
    stream_ << v;
  } else {
    text_ += shortest(v);
  }
}
void ValueTextImpl::put(double v) {
  piece();
  if (manipulated_) {
    stream_ << v;
  } else {
    text_ += shortest(v);
  }
}
void ValueTextImpl::put(float v) {
  piece();
  if (manipulated_) {
    stream_ << v;
  } else {
    text_ += shortest(v);
  }
}
void ValueTextImpl::put_text(TextRef v) {
  // Must be read before piece() raises the count, or only_text_ would never be set.
  const bool first = pieces_ == 0;
  piece();
  const std::string_view s(v.data() != nullptr ? v.data() : "", v.size());
  if (first) only_text_.emplace(s);
  text_ += quote_value(s);
}
void ValueTextImpl::put_pointer(const void* v) {
  piece();
  if (v == nullptr) {
    text_ += "nullptr";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", v);
  text_ += buf;
}
void ValueTextImpl::put_null() {
  piece();
  text_ += "nullptr";
}
void ValueTextImpl::put_unprintable(const void* bytes, std::size_t size) {
  piece();
  unprintable_ = true;
  text_ += unprintable_value(bytes, size);
}
void ValueTextImpl::put_raw(const char* text) {
  piece();
  text_ += text;
}
std::size_t ValueTextImpl::element_limit() const { return ELEMENT_LIMIT; }
void ValueTextImpl::put_omitted(std::size_t count) {
  piece();
  text_ += ", ... (" + std::to_string(count) + " more)";
}
void ValueTextImpl::append(std::string_view text) {
  piece();
  text_ += text;
}

void ValueTextImpl::manipulate(std::ostream& (*manipulator)(std::ostream&)) {
  piece();
  manipulator(stream_);
  notice_format();
}

void ValueTextImpl::manipulate(std::ios_base& (*manipulator)(std::ios_base&)) {
  piece();
  manipulator(stream_);
  notice_format();
}

void ValueTextImpl::notice_format() {
  // These are a new stream's defaults. The flag is set here and not cleared again, so a later
  // std::dec does not bring back the shortest forms.
  if (stream_.flags() != (std::ios_base::dec | std::ios_base::skipws) ||
      stream_.precision() != 6 || stream_.width() != 0 ||
      stream_.fill() != ' ') {
    manipulated_ = true;
  }
}

std::ostream& ValueTextImpl::stream() {
  piece();
  // A format set through the returned stream lasts only if notice_format() runs before the next
  // call, which otherwise resets it below.
  if (manipulated_) return stream_;
  // A printer may have left the stream in hex or with a precision.
  stream_.flags(std::ios_base::dec | std::ios_base::skipws);
  stream_.precision(6);
  stream_.width(0);
  stream_.fill(' ');
  return stream_;
}

ValueTextImpl::Appender::int_type ValueTextImpl::Appender::overflow(
    int_type c) {
  // No buffer is set up, so single characters arrive here one by one and reach text_ at once, with
  // no flush needed.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    out_ += traits_type::to_char_type(c);
  }
  return traits_type::not_eof(c);
}

std::streamsize ValueTextImpl::Appender::xsputn(const char* s,
                                                std::streamsize n) {
  out_.append(s, static_cast<std::size_t>(n));
  return n;
}

namespace detail {

// Numbers put here become strings before they reach os_, so its base and precision do not change
// how they look.
void StreamValueText::put(bool v) { os_ << (v ? "true" : "false"); }
void StreamValueText::put(char v) { os_ << quote_char(v); }
void StreamValueText::put(long long v) { os_ << std::to_string(v); }
void StreamValueText::put(unsigned long long v) { os_ << std::to_string(v); }
void StreamValueText::put(long double v) { os_ << shortest(v); }
void StreamValueText::put(double v) { os_ << shortest(v); }
void StreamValueText::put(float v) { os_ << shortest(v); }
void StreamValueText::put_text(TextRef v) {
  os_ << quote_value(
      std::string_view(v.data() != nullptr ? v.data() : "", v.size()));
}
void StreamValueText::put_pointer(const void* v) {
  ValueTextImpl t;
  t.put_pointer(v);
  os_ << t.text();
}
void StreamValueText::put_null() { os_ << "nullptr"; }
void StreamValueText::put_unprintable(const void* bytes, std::size_t size) {
  os_ << unprintable_value(bytes, size);
}
void StreamValueText::put_raw(const char* text) { os_ << text; }
std::size_t StreamValueText::element_limit() const { return ELEMENT_LIMIT; }
void StreamValueText::put_omitted(std::size_t count) {
  os_ << ", ... (" << count << " more)";
}

}  // namespace detail

}  // namespace zolt::test
