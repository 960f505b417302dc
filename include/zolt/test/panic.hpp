// Ending a test early: panics and skips.
//
// A test body fails by panicking. zolt::test::panic reports the message with
// the location of the word `panic` in the call and unwinds the test; the
// assertion macros (<zolt/test/check.hpp>) panic with a message that shows
// the failed expression and the values. Any exception that escapes a body
// counts as a panic too. zolt::test::skip ends the test without failing it:
// the test is reported as ignored, with the reason.
//
//   if (!ok) zolt::test::panic("lost the connection");
//   if (!have_network()) zolt::test::skip("no network");
#ifndef ZOLT_TEST_PANIC_HPP_
#define ZOLT_TEST_PANIC_HPP_

#include <cstddef>
#include <type_traits>

#include "zolt/test/location.hpp"

namespace zolt::test {

// A borrowed run of text: a C string or anything with data() and size().
class TextRef {
 public:
  // No text at all, as opposed to the empty text.
  constexpr TextRef() noexcept : data_(nullptr), size_(0) {}
  TextRef(const char* s) noexcept;  // NOLINT: implicit by design
  constexpr TextRef(const char* data, std::size_t size) noexcept
      : data_(data), size_(size) {}
  template <class S>
    requires requires(const S& s) {
      static_cast<const char*>(s.data());
      static_cast<std::size_t>(s.size());
    }
  TextRef(const S& s) noexcept  // NOLINT: implicit by design
      : data_(s.data()), size_(static_cast<std::size_t>(s.size())) {}

  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool present() const noexcept { return data_ != nullptr; }

 private:
  const char* data_;
  std::size_t size_;
};

namespace detail {

// Where a call of panic() was written. GCC places a default argument at the
// call's opening parenthesis; clang at the start of the called expression,
// and the default argument of a converting constructor at the converted
// argument. PanicText and CallSite together find the word `panic` under both.
struct CallSite {
  Location where;
  static constexpr CallSite current(
      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
      unsigned column = ZOLT_DETAIL_COLUMN()) noexcept {
    return CallSite{Location{file, line, column}};
  }
};

struct PanicText {
  template <class S>
    requires std::is_convertible_v<const S&, TextRef>
  PanicText(const S& s,  // NOLINT: implicit by design
            Location at = Location::current()) noexcept
      : text(s), message_at(at) {}

  TextRef text;
  Location message_at;
};

constexpr Location panic_location(const CallSite& call,
                                  const Location& message) noexcept {
  Location at = call.where;
#if defined(__clang__)
  // "panic(" ends where the message starts, unless the message is on another
  // line or both places are one macro call's.
  if (message.line == at.line && message.column >= at.column + 6) {
    at.column = message.column - 6;
  }
#else
  static_cast<void>(message);
  if (at.column > 5) at.column -= 5;
#endif
  return at;
}

}  // namespace detail

// Reports a panic with `message` and unwinds the current thread.
[[noreturn]] void panic(detail::PanicText message,
                        detail::CallSite call = detail::CallSite::current());
// The same, reported at `where`.
[[noreturn]] void panic(TextRef message, Location where);

// Ends the running test at once. It is reported as ignored, with `reason`,
// unless a check failed before (then it fails). On a thread the test started
// with spawn(), ends that thread, and the test is ignored when its body ends.
[[noreturn]] void skip(TextRef reason);

}  // namespace zolt::test

#endif  // ZOLT_TEST_PANIC_HPP_
