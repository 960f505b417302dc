// The text of values in failure reports: the out-of-line half of
// <zolt/test/print.hpp>, with quoting, line diffs and the splitting of
// expression lists.
#ifndef ZOLT_CORE_VALUE_TEXT_HPP_
#define ZOLT_CORE_VALUE_TEXT_HPP_

#include <cstddef>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/test/print.hpp"

namespace zolt::test {

// Collects one value's text.
class ValueTextImpl final : public detail::ValueText {
 public:
  ValueTextImpl();
  ValueTextImpl(const ValueTextImpl&) = delete;
  ValueTextImpl& operator=(const ValueTextImpl&) = delete;

  void put(bool v) override;
  void put(char v) override;
  void put(long long v) override;
  void put(unsigned long long v) override;
  void put(long double v) override;
  void put(double v) override;
  void put(float v) override;
  void put_text(TextRef v) override;
  void put_pointer(const void* v) override;
  void put_null() override;
  void put_unprintable(const void* bytes, std::size_t size) override;
  void put_raw(const char* text) override;
  std::size_t element_limit() const override;
  void put_omitted(std::size_t count) override;
  std::ostream& stream() override;

  // Text as it is (a message's words).
  void append(std::string_view text);
  // Applies a manipulator (std::endl, std::hex) to the stream.
  void manipulate(std::ostream& (*manipulator)(std::ostream&));
  void manipulate(std::ios_base& (*manipulator)(std::ios_base&));
  // Once the stream's format is no longer the default (std::hex, or an
  // object such as std::setprecision(3) written to stream()), numbers and
  // values with operator<< are written as the stream formats them, as a
  // message streamed into a check expects.
  void notice_format();

  const std::string& text() const noexcept { return text_; }
  // The bytes of the text the value consisted of, when it was one text.
  const std::optional<std::string>& only_text() const noexcept {
    return only_text_;
  }
  // Whether some part had no way to be shown.
  bool unprintable() const noexcept { return unprintable_; }

 private:
  class Appender final : public std::streambuf {
   public:
    explicit Appender(std::string& out) : out_(out) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    std::string& out_;
  };

  void piece();

  std::string text_;
  std::optional<std::string> only_text_;
  std::size_t pieces_ = 0;
  bool unprintable_ = false;
  bool manipulated_ = false;
  Appender appender_;
  std::ostream stream_;
};

// Elements of one container shown before the rest is counted.
inline constexpr std::size_t ELEMENT_LIMIT = 32;

// Double-quoted, with backslash escapes for \ " \t \r \n \0, \u{..} for
// other control characters and \x.. for each byte that is not part of valid
// UTF-8.
std::string quote_value(std::string_view text);
// "<N-byte value without operator<<: 01 ff>", the bytes as they are in
// memory; without the bytes when `bytes` is null.
std::string unprintable_value(const void* bytes, std::size_t size);
// A character in single quotes, escaped as quote_value does.
std::string quote_char(char c);
// The shortest text that reads back as `v`.
std::string shortest(double v);
std::string shortest(float v);
std::string shortest(long double v);

// The lines of `left` and `right` as a diff: each line of the longest
// common subsequence indented by four spaces, each other line of `left`
// after "  - ", of `right` after "  + ", in order; every line ends with a
// line feed.
std::string line_diff(std::string_view left, std::string_view right);

// "a, f(b, c), d" as {"a", "f(b, c)", "d"}: split at commas outside
// brackets, braces, parentheses and quotes, and with `angle_brackets` (a
// list of types) outside angle brackets too; each part trimmed.
std::vector<std::string_view> split_list(std::string_view text,
                                         bool angle_brackets);

}  // namespace zolt::test

#endif  // ZOLT_CORE_VALUE_TEXT_HPP_
