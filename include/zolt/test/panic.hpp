// Failing a test: panics and assertions.
//
// A test body fails by panicking. zolt::test::panic reports the message with
// the caller's location and unwinds the test; the assertion macros panic with
// a message that shows the failed expression and, for comparisons, both
// values. Any exception that escapes a body counts as a panic too.
//
//   ZOLT_ASSERT(queue.empty());
//   ZOLT_ASSERT_EQ(parse("12"), 12, "decimal input");
//   if (!ok) zolt::test::panic("lost the connection");
#ifndef ZOLT_TEST_PANIC_HPP_
#define ZOLT_TEST_PANIC_HPP_

#include <cstddef>
#include <iosfwd>
#include <type_traits>

#include "zolt/test/location.hpp"

namespace zolt::test {

// A borrowed run of text: a C string or anything with data() and size().
class TextRef {
 public:
  // No text at all, as opposed to the empty text.
  constexpr TextRef() noexcept : data_(nullptr), size_(0) {}
  TextRef(const char* s) noexcept;  // NOLINT: implicit by design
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

// Reports a panic with `message` at `where` and unwinds the current thread.
[[noreturn]] void panic(TextRef message,
                        Location where = Location::current());

namespace detail {

// Collects the text of a failed assertion out of line, so that the header
// stays light: only values of user types are streamed here.
class ValueText {
 public:
  virtual void put(bool v) = 0;
  virtual void put(char v) = 0;
  virtual void put(signed char v) = 0;
  virtual void put(unsigned char v) = 0;
  virtual void put(long long v) = 0;
  virtual void put(unsigned long long v) = 0;
  virtual void put(long double v) = 0;
  virtual void put(double v) = 0;
  virtual void put(float v) = 0;
  virtual void put_text(TextRef v) = 0;
  virtual void put_pointer(const void* v) = 0;
  virtual void put_null() = 0;
  virtual void put_unprintable(std::size_t size) = 0;
  virtual std::ostream& stream() = 0;

 protected:
  ~ValueText() = default;
};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

template <class T>
void show(ValueText& out, const T& v) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char> ||
                std::is_same_v<U, signed char> ||
                std::is_same_v<U, unsigned char> ||
                std::is_floating_point_v<U>) {
    out.put(v);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    out.put(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<U>) {
    out.put(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_enum_v<U> && !Streamable<U>) {
    show(out, static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_null_pointer_v<U>) {
    out.put_null();
  } else if constexpr (std::is_convertible_v<const T&, TextRef>) {
    out.put_text(TextRef(v));
  } else if constexpr (std::is_pointer_v<U> &&
                       std::is_object_v<std::remove_pointer_t<U>>) {
    out.put_pointer(
        const_cast<const void*>(static_cast<const volatile void*>(v)));
  } else if constexpr (Streamable<U>) {
    out.stream() << v;
  } else {
    out.put_unprintable(sizeof(U));
  }
}

// Starts a failed comparison's report; finishes it and panics.
ValueText& begin_compare_failure();
ValueText& next_compare_value();
[[noreturn]] void finish_compare_failure(const char* op, const char* left_expr,
                                         const char* right_expr,
                                         Location where, TextRef message = {});
[[noreturn]] void assert_failed(const char* expr, Location where,
                                TextRef message = {});

template <class A, class B>
[[noreturn]] void compare_failed(const char* op, const char* le,
                                 const char* re, const A& a, const B& b,
                                 Location where, TextRef message = {}) {
  show(begin_compare_failure(), a);
  show(next_compare_value(), b);
  finish_compare_failure(op, le, re, where, message);
}

struct Equal {
  static constexpr const char* op = "==";
  template <class A, class B>
  static bool holds(const A& a, const B& b) {
    return static_cast<bool>(a == b);
  }
};

struct NotEqual {
  static constexpr const char* op = "!=";
  template <class A, class B>
  static bool holds(const A& a, const B& b) {
    return static_cast<bool>(a != b);
  }
};

// The operands are compared within the full expression that made them, so
// references into temporaries (`*make_optional()`) stay valid.
template <class Op, class A, class B>
inline void check(const A& a, const B& b, const char* le, const char* re,
                  Location where, TextRef message = {}) {
  if (!Op::holds(a, b)) compare_failed(Op::op, le, re, a, b, where, message);
}

}  // namespace detail
}  // namespace zolt::test

// The location of a macro call whose text, as written on one line, is the
// string literal `text`: where it starts, whichever column the compiler
// reports.
#define ZOLT_DETAIL_HERE(text)                                          \
  ::zolt::test::Location {                                              \
    __builtin_FILE(), __builtin_LINE(),                                 \
        ::zolt::test::detail::macro_start_column(ZOLT_DETAIL_COLUMN(),  \
                                                 sizeof(text) - 1)      \
  }

namespace zolt::test::detail {
constexpr unsigned macro_start_column(unsigned reported,
                                      unsigned long length) noexcept {
  if (ZOLT_DETAIL_COLUMN_IS_END == 0) return reported;
  return reported > length ? reported - static_cast<unsigned>(length) + 1 : 1;
}
}  // namespace zolt::test::detail

// ZOLT_ASSERT(cond [, message]): panics when `cond` is false.
#define ZOLT_ASSERT(cond, ...)                                  \
  do {                                                          \
    if (!static_cast<bool>(cond))                               \
      ::zolt::test::detail::assert_failed(                      \
          #cond,                                                 \
          ZOLT_DETAIL_HERE("ZOLT_ASSERT(" #cond __VA_OPT__(", " #__VA_ARGS__) ")") \
              __VA_OPT__(, ) __VA_ARGS__);                        \
  } while (false)

#define ZOLT_DETAIL_COMPARE(op, macro, a, b, ...)                         \
  ::zolt::test::detail::check<::zolt::test::detail::op>(                  \
      (a), (b), #a, #b,                                                   \
      ZOLT_DETAIL_HERE(#macro "(" #a ", " #b __VA_OPT__(", " #__VA_ARGS__) ")") \
          __VA_OPT__(, ) __VA_ARGS__)

// ZOLT_ASSERT_EQ(a, b [, message]): panics unless a == b, showing both.
#define ZOLT_ASSERT_EQ(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Equal, ZOLT_ASSERT_EQ, a, b __VA_OPT__(, ) __VA_ARGS__)
// ZOLT_ASSERT_NE(a, b [, message]): panics unless a != b, showing both.
#define ZOLT_ASSERT_NE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(NotEqual, ZOLT_ASSERT_NE, a, b __VA_OPT__(, ) __VA_ARGS__)

#endif  // ZOLT_TEST_PANIC_HPP_
