// Assertions and checks.
//
// ZOLT_ASSERT... panics at the first failure. ZOLT_CHECK... records the
// failure and lets the test go on; when the body ends, a test with recorded
// failures panics with all of them, in order, in one report. Both show the
// expressions as written and, for comparisons, both values. A message,
// given as a last argument or streamed after the call, is evaluated only
// when the assertion fails.
//
//   ZOLT_ASSERT(queue.empty());
//   ZOLT_CHECK(parse("12") == 12);  // one comparison: shows both values
//   ZOLT_CHECK_EQ(parse("12"), 12, "decimal input") << "row " << i;
//   ZOLT_ASSERT_NEAR(mean(v), 2.5, 1e-9);
//   ZOLT_CHECK_THROWS(v.at(7), std::out_of_range, "vector");
//   ZOLT_CHECK_THROWS_WITH(parse(""), ParseError, "empty input");
//   ZOLT_INFO(i, name);  // any failure in this scope also shows i and name
//
// Comparisons mean what a test author means (see compare.hpp): integers by
// value whatever their signedness, C strings as text.
// <zolt/test/matchers.hpp> adds ZOLT_CHECK_THAT(value, matcher).
#ifndef ZOLT_TEST_CHECK_HPP_
#define ZOLT_TEST_CHECK_HPP_

#include <cstddef>
#include <iosfwd>
#include <type_traits>

#include "zolt/test/compare.hpp"
#include "zolt/test/location.hpp"
#include "zolt/test/panic.hpp"
#include "zolt/test/print.hpp"

namespace zolt::test::detail {

// A failure is described in two steps: the check that found it notes the
// expression, the values and the place (the values are shown while they
// exist), then assert_failed or check_failed adds the message, which is
// evaluated only then, and panics or records.
void condition_failed(const char* expr, Location where);
// The condition that had to be false: "assertion failed: !(expr)".
void condition_held(const char* expr, Location where);
// A comparison taken apart; `negated` when it had to be false.
void decomposed_failed(const Decomposed& d, const char* expr, bool negated,
                       Location where);
ValueText& begin_comparison(const char* op, const char* left, const char* right,
                            Location where);
ValueText& comparison_right();
void end_comparison();
ValueText& begin_near(const char* left, const char* right,
                      const char* tolerance, Location where);
ValueText& near_next(const char* label);
void end_near();
// A failure described whole: the head ("assertion `x` dies failed") and the
// lines that follow it.
void failure_noted(Location where, TextRef head, TextRef body);

[[noreturn]] bool assert_failed(TextRef message = {});
bool check_failed(TextRef message = {});

// The message of a failure: the argument, and what is streamed into it
// after the macro call. The macros make one only when the check failed:
//
//   site.that(ok, "ok") || CheckFailure("argument") << "streamed " << i;
//
// and the || turns it into the verdict, which records the failure (or, for
// an AssertFailure, panics) with the whole message.
class FailureMessage {
 public:
  explicit FailureMessage(TextRef message = {}) noexcept : message_(message) {}
  FailureMessage(const FailureMessage&) = delete;
  FailureMessage& operator=(const FailureMessage&) = delete;
  ~FailureMessage() {
    if (streamed_ != nullptr) release();
  }

 protected:
  // Text and characters as they are; anything else as reports show it.
  template <class T>
  void put(const T& v) {
    if constexpr (CString<T>) {
      append(v != nullptr ? TextRef(v) : TextRef("nullptr"));
    } else if constexpr (is_char_array<T>) {
      std::size_t n = 0;
      while (n < std::extent_v<T> && v[n] != '\0') ++n;
      append(TextRef(v, n));
    } else if constexpr (StringLike<T>) {
      append(TextRef(v.data(), static_cast<std::size_t>(v.size())));
    } else if constexpr (std::is_same_v<T, char>) {
      append(TextRef(&v, 1));
    } else {
      show(streamed(), v);
      shown();
    }
  }
  void manipulate(std::ostream& (*manipulator)(std::ostream&));
  void manipulate(std::ios_base& (*manipulator)(std::ios_base&));
  // The argument and the streamed text, joined by ", ".
  TextRef message();

 private:
  void append(TextRef text);
  ValueText& streamed();
  void shown();
  void release() noexcept;

  struct Streamed;

  TextRef message_;
  // What was streamed, made at the first piece.
  Streamed* streamed_ = nullptr;
};

class CheckFailure final : public FailureMessage {
 public:
  using FailureMessage::FailureMessage;
  template <class T>
  CheckFailure& operator<<(const T& v) {
    put(v);
    return *this;
  }
  CheckFailure& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulate(manipulator);
    return *this;
  }
  CheckFailure& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulate(manipulator);
    return *this;
  }
  // Records the failure: always false.
  explicit operator bool() { return check_failed(message()); }
};

class AssertFailure final : public FailureMessage {
 public:
  using FailureMessage::FailureMessage;
  template <class T>
  AssertFailure& operator<<(const T& v) {
    put(v);
    return *this;
  }
  AssertFailure& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulate(manipulator);
    return *this;
  }
  AssertFailure& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulate(manipulator);
    return *this;
  }
  [[noreturn]] explicit operator bool() { assert_failed(message()); }
};

template <class Rel, class A, class B>
void comparison_failed(const char* left_expr, const char* right_expr,
                       const A& a, const B& b, Location where) {
  show(begin_comparison(Rel::op, left_expr, right_expr, where), a);
  show(comparison_right(), b);
  end_comparison();
}

template <class T>
using NearType =
    std::conditional_t<std::is_same_v<T, long double>, long double, double>;

// What a ZOLT_ macro call knows of itself: where it was written.
struct Site {
  Location where;

  bool that(bool ok, const char* expr) const {
    if (ok) [[likely]] {
      return true;
    }
    condition_failed(expr, where);
    return false;
  }
  bool that(const Decomposed& d, const char* expr) const {
    if (d.ok) [[likely]] {
      return true;
    }
    decomposed_failed(d, expr, false, where);
    return false;
  }
  // A condition of another type, contextually converted.
  template <class T>
  bool that(const T& v, const char* expr) const {
    return that(static_cast<bool>(v), expr);
  }

  bool that_not(bool held, const char* expr) const {
    if (!held) [[likely]] {
      return true;
    }
    condition_held(expr, where);
    return false;
  }
  bool that_not(const Decomposed& d, const char* expr) const {
    if (!d.ok) [[likely]] {
      return true;
    }
    decomposed_failed(d, expr, true, where);
    return false;
  }
  template <class T>
  bool that_not(const T& v, const char* expr) const {
    return that_not(static_cast<bool>(v), expr);
  }

  template <class Rel, class A, class B>
  bool compare(const A& a, const B& b, const char* left_expr,
               const char* right_expr) const {
    if (relate<Rel>(a, b)) [[likely]] {
      return true;
    }
    comparison_failed<Rel>(left_expr, right_expr, a, b, where);
    return false;
  }

  // ZOLT_CHECK_THAT: defined in <zolt/test/matchers.hpp>.
  template <class V, class M>
  bool matches(const V& value, const M& matcher, const char* value_expr,
               const char* matcher_expr) const;

  // |a - b| <= tolerance; a NaN anywhere fails; equal infinities pass.
  template <class A, class B, class T>
  bool near(const A& a, const B& b, const T& tolerance, const char* left_expr,
            const char* right_expr, const char* tolerance_expr) const {
    using F = NearType<std::common_type_t<NearType<A>, NearType<B>>>;
    const auto x = static_cast<F>(a);
    const auto y = static_cast<F>(b);
    const F diff = x > y ? x - y : y - x;
    if (x == y || diff <= static_cast<F>(tolerance)) [[likely]] {
      return true;
    }
    show(begin_near(left_expr, right_expr, tolerance_expr, where), a);
    show(near_next(" right: "), b);
    show(near_next("  diff: "), diff);
    show(near_next("   tol: "), tolerance);
    end_near();
    return false;
  }
};

// ZOLT_ASSERT_THROWS and its kin: what the statement threw. The macros
// make two passes of a loop: the first runs the statement, the second
// reports, so that a message can be streamed into the report.
class ThrowCheck {
 public:
  explicit ThrowCheck(Location where) noexcept : where_(where) {}
  ThrowCheck(const ThrowCheck&) = delete;
  ThrowCheck& operator=(const ThrowCheck&) = delete;

  bool next() noexcept { return ++pass_ <= 2; }
  bool running() const noexcept { return pass_ == 1; }

  template <class E>
  void caught(const E&) noexcept {
    caught_ = true;
  }
  // The exception must have a what() that contains `text`...
  template <class E>
  void caught(const E& e, TextRef text) {
    caught_ = true;
    check_what(what_of(e), text, false);
  }
  // ... or that is `text`.
  template <class E>
  void caught_exactly(const E& e, TextRef text) {
    caught_ = true;
    check_what(what_of(e), text, true);
  }
  // In a catch (...) block: a panic or a skip goes on. Anything else is
  // what was expected when `any` (a std::exception whose what() is `exact`,
  // when that is present), else the wrong exception (and `exact` the
  // message it had to have).
  void caught_other(bool any, TextRef exact = {});
  // Whether the statement did as expected. If not, the failure waits for a
  // CheckFailure or an AssertFailure to finish it. `type` is the macro's
  // arguments after the statement, as written, the type first; empty for
  // any type.
  bool finish_throws(const char* statement, const char* type);
  bool finish_no_throw(const char* statement);

 private:
  template <class E>
  static const char* what_of(const E& e) {
    if constexpr (requires { static_cast<const char*>(e.what()); }) {
      return e.what();
    } else {
      static_assert(sizeof(E) == 0,
                    "the text to look for needs an exception type with what()");
    }
  }
  void check_what(const char* what, TextRef text, bool exact);

  Location where_;
  int pass_ = 0;
  bool caught_ = false;
  // A failure's description waits to be finished (see begin_comparison).
  bool noted_ = false;
};

// ZOLT_INFO: a scope's values that failures on this thread also show.
class InfoScope {
 public:
  using ShowFn = void (*)(const InfoScope&, ValueText&);
  InfoScope(const char* expressions, ShowFn show_values) noexcept;
  InfoScope(const InfoScope&) = delete;
  InfoScope& operator=(const InfoScope&) = delete;
  ~InfoScope();

  // Starts the value of the expression at `index` ("name = ").
  static void name_value(ValueText& out, const char* expressions,
                         std::size_t index);

  const char* expressions;  // as written, joined with ", "
  ShowFn show_values;
  const InfoScope* outer;
};

// A value held for ZOLT_INFO: an lvalue by reference, a temporary by value.
template <class... T>
struct InfoValues {};
template <class H, class... T>
struct InfoValues<H, T...> {
  template <class A, class... R>
  explicit InfoValues(A&& a, R&&... rest)
      : head(static_cast<A&&>(a)), tail(static_cast<R&&>(rest)...) {}
  H head;
  InfoValues<T...> tail;
};

template <class... T>
class Info final : public InfoScope {
 public:
  template <class... A>
  explicit Info(const char* text, A&&... values)
      : InfoScope(text, &show_all), values_(static_cast<A&&>(values)...) {}

 private:
  template <std::size_t I, class... U>
  static void show_each(ValueText& out, const char* text,
                        const InfoValues<U...>& v) {
    if constexpr (sizeof...(U) > 0) {
      name_value(out, text, I);
      show(out, v.head);
      show_each<I + 1>(out, text, v.tail);
    }
  }
  static void show_all(const InfoScope& scope, ValueText& out) {
    const auto& self = static_cast<const Info&>(scope);
    show_each<0>(out, self.expressions, self.values_);
  }

  InfoValues<T...> values_;
};

template <class... A>
Info<A...> make_info(const char* expressions, A&&... values) {
  return Info<A...>(expressions, static_cast<A&&>(values)...);
}

}  // namespace zolt::test::detail

#define ZOLT_DETAIL_CAT_(a, b) a##b
#define ZOLT_DETAIL_CAT(a, b) ZOLT_DETAIL_CAT_(a, b)
#define ZOLT_DETAIL_SITE \
  ::zolt::test::detail::Site { ZOLT_DETAIL_LOCATION }

// Every form takes a message as a last argument, streamed after the call,
// or both ("argument, streamed"): ZOLT_CHECK(ok, "text") << "more " << i.
#define ZOLT_DETAIL_FAILED(fatal, ...)                        \
  ::zolt::test::detail::ZOLT_DETAIL_CAT(ZOLT_DETAIL_FAILURE_, \
                                        fatal)(__VA_ARGS__)
#define ZOLT_DETAIL_FAILURE_0 CheckFailure
#define ZOLT_DETAIL_FAILURE_1 AssertFailure

// The condition, taken apart when its text is one comparison.
#define ZOLT_DETAIL_CONDITION(cond)                                      \
  ::zolt::test::detail::Decomposer<::zolt::test::detail::one_comparison( \
      #cond)>{} <=> cond

// ZOLT_ASSERT(cond [, message]): panics when `cond` is false; a condition
// that is one comparison (a == b, x < y, ...) shows both values.
#define ZOLT_ASSERT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT
#define ZOLT_DETAIL_ASSERT(cond, ...)          \
  .that(ZOLT_DETAIL_CONDITION(cond), #cond) || \
      ZOLT_DETAIL_FAILED(1, __VA_ARGS__)
// ZOLT_CHECK(cond [, message]): records a failure when `cond` is false.
#define ZOLT_CHECK ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK
#define ZOLT_DETAIL_CHECK(cond, ...)           \
  .that(ZOLT_DETAIL_CONDITION(cond), #cond) || \
      ZOLT_DETAIL_FAILED(0, __VA_ARGS__)
// ZOLT_ASSERT_FALSE(cond [, message]), ZOLT_CHECK_FALSE: `cond` must be
// false.
#define ZOLT_ASSERT_FALSE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_FALSE
#define ZOLT_DETAIL_ASSERT_FALSE(cond, ...)        \
  .that_not(ZOLT_DETAIL_CONDITION(cond), #cond) || \
      ZOLT_DETAIL_FAILED(1, __VA_ARGS__)
#define ZOLT_CHECK_FALSE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_FALSE
#define ZOLT_DETAIL_CHECK_FALSE(cond, ...)         \
  .that_not(ZOLT_DETAIL_CONDITION(cond), #cond) || \
      ZOLT_DETAIL_FAILED(0, __VA_ARGS__)

#define ZOLT_DETAIL_COMPARE(rel, fatal, a, b, a_text, b_text, ...) \
  .compare<::zolt::test::detail::rel>(a, b, a_text, b_text) ||     \
      ZOLT_DETAIL_FAILED(fatal, __VA_ARGS__)

// ZOLT_ASSERT_EQ(a, b [, message]) and the other comparisons: panic unless
// `a op b` holds, showing both values.
#define ZOLT_ASSERT_EQ ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_EQ
#define ZOLT_DETAIL_ASSERT_EQ(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Equal, 1, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_NE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_NE
#define ZOLT_DETAIL_ASSERT_NE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(NotEqual, 1, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_LT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_LT
#define ZOLT_DETAIL_ASSERT_LT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Less, 1, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_LE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_LE
#define ZOLT_DETAIL_ASSERT_LE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(LessEqual, 1, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_GT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_GT
#define ZOLT_DETAIL_ASSERT_GT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Greater, 1, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_GE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_GE
#define ZOLT_DETAIL_ASSERT_GE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(GreaterEqual, 1, a, b, #a, #b, __VA_ARGS__)

// ZOLT_CHECK_EQ(a, b [, message]) and the other comparisons: record a
// failure unless `a op b` holds.
#define ZOLT_CHECK_EQ ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_EQ
#define ZOLT_DETAIL_CHECK_EQ(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Equal, 0, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_NE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_NE
#define ZOLT_DETAIL_CHECK_NE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(NotEqual, 0, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_LT ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_LT
#define ZOLT_DETAIL_CHECK_LT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Less, 0, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_LE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_LE
#define ZOLT_DETAIL_CHECK_LE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(LessEqual, 0, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_GT ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_GT
#define ZOLT_DETAIL_CHECK_GT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Greater, 0, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_GE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_GE
#define ZOLT_DETAIL_CHECK_GE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(GreaterEqual, 0, a, b, #a, #b, __VA_ARGS__)

// ZOLT_ASSERT_NEAR(a, b, tolerance [, message]): |a - b| <= tolerance.
#define ZOLT_ASSERT_NEAR ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_NEAR
#define ZOLT_DETAIL_ASSERT_NEAR(a, b, tolerance, ...) \
  .near(a, b, tolerance, #a, #b, #tolerance) ||       \
      ZOLT_DETAIL_FAILED(1, __VA_ARGS__)
#define ZOLT_CHECK_NEAR ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_NEAR
#define ZOLT_DETAIL_CHECK_NEAR(a, b, tolerance, ...) \
  .near(a, b, tolerance, #a, #b, #tolerance) ||      \
      ZOLT_DETAIL_FAILED(0, __VA_ARGS__)

#define ZOLT_DETAIL_THROW_CHECK                           \
  for (::zolt::test::detail::ThrowCheck zolt_throw_check{ \
           ZOLT_DETAIL_LOCATION};                         \
       zolt_throw_check.next();)
#define ZOLT_DETAIL_ARG3(a, b, c, ...) c

// ZOLT_ASSERT_THROWS(statement [, Type [, "text what() contains"]]): the
// statement must throw (a Type, or a type derived from it).
#define ZOLT_DETAIL_THROWS(fatal, statement, statement_text, type_text, ...) \
  if (zolt_throw_check.running()) {                                          \
    try {                                                                    \
      static_cast<void>(statement);                                          \
    }                                                                        \
    __VA_OPT__(ZOLT_DETAIL_CATCH_TYPE(__VA_ARGS__)) catch (...) {            \
      zolt_throw_check.caught_other(__VA_OPT__(false &&) true);              \
    }                                                                        \
  } else                                                                     \
    zolt_throw_check.finish_throws(statement_text, type_text) ||             \
        ZOLT_DETAIL_FAILED(fatal)
#define ZOLT_DETAIL_CATCH_TYPE(type, ...)                               \
  catch (const type& zolt_exception) {                                  \
    zolt_throw_check.caught(zolt_exception __VA_OPT__(, ) __VA_ARGS__); \
  }
#define ZOLT_ASSERT_THROWS ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_ASSERT_THROWS
#define ZOLT_DETAIL_ASSERT_THROWS(statement, ...) \
  ZOLT_DETAIL_THROWS(1, statement, #statement, #__VA_ARGS__, __VA_ARGS__)
#define ZOLT_CHECK_THROWS ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_CHECK_THROWS
#define ZOLT_DETAIL_CHECK_THROWS(statement, ...) \
  ZOLT_DETAIL_THROWS(0, statement, #statement, #__VA_ARGS__, __VA_ARGS__)

// ZOLT_ASSERT_THROWS_WITH(statement, [Type,] "text"): the statement must
// throw (a Type, else a std::exception) whose what() is exactly the text.
#define ZOLT_DETAIL_THROWS_WITH(fatal, statement, statement_text, args_text, \
                                ...)                                         \
  if (zolt_throw_check.running()) {                                          \
    try {                                                                    \
      static_cast<void>(statement);                                          \
    }                                                                        \
    ZOLT_DETAIL_ARG3(__VA_ARGS__, ZOLT_DETAIL_CATCH_EXACTLY,                 \
                     ZOLT_DETAIL_CATCH_ANY_EXACTLY, )                        \
    (__VA_ARGS__)                                                            \
  } else                                                                     \
    zolt_throw_check.finish_throws(                                          \
        statement_text, ZOLT_DETAIL_ARG3(__VA_ARGS__, args_text, "", )) ||   \
        ZOLT_DETAIL_FAILED(fatal)
#define ZOLT_DETAIL_CATCH_EXACTLY(type, ...)                      \
  catch (const type& zolt_exception) {                            \
    zolt_throw_check.caught_exactly(zolt_exception, __VA_ARGS__); \
  }                                                               \
  catch (...) {                                                   \
    zolt_throw_check.caught_other(false, __VA_ARGS__);            \
  }
#define ZOLT_DETAIL_CATCH_ANY_EXACTLY(...)            \
  catch (...) {                                       \
    zolt_throw_check.caught_other(true, __VA_ARGS__); \
  }
#define ZOLT_ASSERT_THROWS_WITH \
  ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_ASSERT_THROWS_WITH
#define ZOLT_DETAIL_ASSERT_THROWS_WITH(statement, ...) \
  ZOLT_DETAIL_THROWS_WITH(1, statement, #statement, #__VA_ARGS__, __VA_ARGS__)
#define ZOLT_CHECK_THROWS_WITH \
  ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_CHECK_THROWS_WITH
#define ZOLT_DETAIL_CHECK_THROWS_WITH(statement, ...) \
  ZOLT_DETAIL_THROWS_WITH(0, statement, #statement, #__VA_ARGS__, __VA_ARGS__)

// ZOLT_ASSERT_NO_THROW(statement): the statement must not throw.
#define ZOLT_DETAIL_NO_THROW(fatal, statement, statement_text) \
  if (zolt_throw_check.running()) {                            \
    try {                                                      \
      static_cast<void>(statement);                            \
    } catch (...) {                                            \
      zolt_throw_check.caught_other(false);                    \
    }                                                          \
  } else                                                       \
    zolt_throw_check.finish_no_throw(statement_text) ||        \
        ZOLT_DETAIL_FAILED(fatal)
#define ZOLT_ASSERT_NO_THROW ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_ASSERT_NO_THROW
#define ZOLT_DETAIL_ASSERT_NO_THROW(statement) \
  ZOLT_DETAIL_NO_THROW(1, statement, #statement)
#define ZOLT_CHECK_NO_THROW ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_CHECK_NO_THROW
#define ZOLT_DETAIL_CHECK_NO_THROW(statement) \
  ZOLT_DETAIL_NO_THROW(0, statement, #statement)

// ZOLT_INFO(expressions...): for the rest of the scope, any failure on this
// thread also shows "x = 3, name = "ab"" (the values as they are then).
#define ZOLT_INFO(...)                                  \
  const auto ZOLT_DETAIL_CAT(zolt_info_, __COUNTER__) = \
      ::zolt::test::detail::make_info(#__VA_ARGS__, __VA_ARGS__)

#endif  // ZOLT_TEST_CHECK_HPP_
