// Assertions and checks.
//
// ZOLT_ASSERT... panics at the first failure. ZOLT_CHECK... records the
// failure and lets the test go on; when the body ends, a test with recorded
// failures panics with all of them, in order, in one report. Both show the
// expressions as written and, for comparisons, both values. A message
// argument is evaluated only when the assertion fails.
//
//   ZOLT_ASSERT(queue.empty());
//   ZOLT_CHECK_EQ(parse("12"), 12, "decimal input");
//   ZOLT_ASSERT_NEAR(mean(v), 2.5, 1e-9);
//   ZOLT_CHECK_THROWS(v.at(7), std::out_of_range, "vector");
//   ZOLT_INFO(i, name);  // any failure in this scope also shows i and name
//
// Comparisons of two integers compare their values, whatever their
// signedness (-1 < 2u holds). A C string (char* or const char*, or a char
// array) compared with a C string, a std::string or a std::string_view
// compares as text; a null C string differs from any text.
#ifndef ZOLT_TEST_CHECK_HPP_
#define ZOLT_TEST_CHECK_HPP_

#include <cstddef>
#include <type_traits>

#include "zolt/test/location.hpp"
#include "zolt/test/panic.hpp"
#include "zolt/test/print.hpp"

namespace zolt::test::detail {

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Operands compared as text: C strings and char arrays...
template <class T>
concept CText = CString<T> || is_char_array<T>;
// ... with each other or with strings and string views.
template <class A, class B>
concept TextComparison = (CText<A> && (CText<B> || StringLike<B>)) ||
                         (StringLike<A> && CText<B>);

template <class T>
TextRef text_operand(const T& v) noexcept {
  if constexpr (CString<T>) {
    return TextRef(v);
  } else if constexpr (std::is_array_v<T>) {
    std::size_t n = 0;
    while (n < std::extent_v<T> && v[n] != '\0') ++n;
    return TextRef(v, n);
  } else {
    return TextRef(v.data(), static_cast<std::size_t>(v.size()));
  }
}

// Byte-wise order of two texts, a null C string before any text: <0, 0, >0.
int compare_text(TextRef a, TextRef b) noexcept;

// The order of two integers by value: <0, 0, >0.
template <class A, class B>
constexpr int compare_integers(A a, B b) noexcept {
  if constexpr (std::is_signed_v<A> && std::is_signed_v<B>) {
    const auto x = static_cast<long long>(a);
    const auto y = static_cast<long long>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  } else if constexpr (std::is_signed_v<A>) {
    if (a < 0) return -1;
    return compare_integers(static_cast<unsigned long long>(a),
                            static_cast<unsigned long long>(b));
  } else if constexpr (std::is_signed_v<B>) {
    if (b < 0) return 1;
    return compare_integers(static_cast<unsigned long long>(a),
                            static_cast<unsigned long long>(b));
  } else {
    const auto x = static_cast<unsigned long long>(a);
    const auto y = static_cast<unsigned long long>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
}

// Applies `rel` to the operands as the user means them: integers by value,
// C strings as text, an integer with a floating-point value converted as the
// built-in operator would, anything else with its own operator.
template <class Rel, class A, class B>
constexpr bool relate(const A& a, const B& b) {
  if constexpr (Integer<A> && Integer<B>) {
    return Rel::order(compare_integers(a, b));
  } else if constexpr (TextComparison<A, B>) {
    return Rel::order(compare_text(text_operand(a), text_operand(b)));
  } else if constexpr (Integer<A> && std::is_floating_point_v<B>) {
    return Rel::apply(static_cast<B>(a), b);
  } else if constexpr (std::is_floating_point_v<A> && Integer<B>) {
    return Rel::apply(a, static_cast<A>(b));
  } else {
    return Rel::apply(a, b);
  }
}

#define ZOLT_DETAIL_RELATION(Name, symbol)                             \
  struct Name {                                                        \
    static constexpr const char* op = #symbol;                         \
    static constexpr bool order(int c) noexcept { return c symbol 0; } \
    template <class A, class B>                                        \
    static constexpr bool apply(const A& a, const B& b) {              \
      return static_cast<bool>(a symbol b);                            \
    }                                                                  \
  };
ZOLT_DETAIL_RELATION(Equal, ==)
ZOLT_DETAIL_RELATION(NotEqual, !=)
ZOLT_DETAIL_RELATION(Less, <)
ZOLT_DETAIL_RELATION(LessEqual, <=)
ZOLT_DETAIL_RELATION(Greater, >)
ZOLT_DETAIL_RELATION(GreaterEqual, >=)
#undef ZOLT_DETAIL_RELATION

// A failure is described in two steps: the check that found it notes the
// expression, the values and the place (the values are shown while they
// exist), then assert_failed or check_failed adds the message, which is
// evaluated only then, and panics or records.
void condition_failed(const char* expr, Location where);
ValueText& begin_comparison(const char* op, const char* left, const char* right,
                            Location where);
ValueText& comparison_right();
void end_comparison();
ValueText& begin_near(const char* left, const char* right,
                      const char* tolerance, Location where);
ValueText& near_next(const char* label);
void end_near();

[[noreturn]] bool assert_failed(TextRef message = {});
bool check_failed(TextRef message = {});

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

  template <class Rel, class A, class B>
  bool compare(const A& a, const B& b, const char* left_expr,
               const char* right_expr) const {
    if (relate<Rel>(a, b)) [[likely]] {
      return true;
    }
    comparison_failed<Rel>(left_expr, right_expr, a, b, where);
    return false;
  }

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

// ZOLT_ASSERT_THROWS and its kin: what the statement threw.
class ThrowCheck {
 public:
  explicit ThrowCheck(Location where) noexcept : where_(where) {}
  ThrowCheck(const ThrowCheck&) = delete;
  ThrowCheck& operator=(const ThrowCheck&) = delete;

  template <class E>
  void caught(const E& e, TextRef contains = {}) {
    caught_ = true;
    if (!contains.present()) return;
    if constexpr (requires { static_cast<const char*>(e.what()); }) {
      check_what(e.what(), contains);
    } else {
      static_assert(sizeof(E) == 0,
                    "the text to look for needs an exception type with what()");
    }
  }
  // In a catch (...) block: a panic or a skip goes on; anything else is the
  // wrong exception.
  void caught_other();
  // Report what went wrong, if anything. Always false: the macros run the
  // statement in a loop that ends here.
  bool finish_throws(bool fatal, const char* statement, const char* type);
  bool finish_no_throw(bool fatal, const char* statement);

 private:
  void check_what(const char* what, TextRef contains);

  Location where_;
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

// ZOLT_ASSERT(cond [, message]): panics when `cond` is false.
#define ZOLT_ASSERT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT
#define ZOLT_DETAIL_ASSERT(cond, ...)      \
  .that(static_cast<bool>(cond), #cond) || \
      ::zolt::test::detail::assert_failed(__VA_ARGS__)
// ZOLT_CHECK(cond [, message]): records a failure when `cond` is false.
#define ZOLT_CHECK ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK
#define ZOLT_DETAIL_CHECK(cond, ...)       \
  .that(static_cast<bool>(cond), #cond) || \
      ::zolt::test::detail::check_failed(__VA_ARGS__)

#define ZOLT_DETAIL_COMPARE(rel, fail, a, b, a_text, b_text, ...) \
  .compare<::zolt::test::detail::rel>(a, b, a_text, b_text) ||    \
      ::zolt::test::detail::fail(__VA_ARGS__)

// ZOLT_ASSERT_EQ(a, b [, message]) and the other comparisons: panic unless
// `a op b` holds, showing both values.
#define ZOLT_ASSERT_EQ ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_EQ
#define ZOLT_DETAIL_ASSERT_EQ(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Equal, assert_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_NE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_NE
#define ZOLT_DETAIL_ASSERT_NE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(NotEqual, assert_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_LT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_LT
#define ZOLT_DETAIL_ASSERT_LT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Less, assert_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_LE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_LE
#define ZOLT_DETAIL_ASSERT_LE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(LessEqual, assert_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_GT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_GT
#define ZOLT_DETAIL_ASSERT_GT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Greater, assert_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_ASSERT_GE ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_GE
#define ZOLT_DETAIL_ASSERT_GE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(GreaterEqual, assert_failed, a, b, #a, #b, __VA_ARGS__)

// ZOLT_CHECK_EQ(a, b [, message]) and the other comparisons: record a
// failure unless `a op b` holds.
#define ZOLT_CHECK_EQ ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_EQ
#define ZOLT_DETAIL_CHECK_EQ(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Equal, check_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_NE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_NE
#define ZOLT_DETAIL_CHECK_NE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(NotEqual, check_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_LT ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_LT
#define ZOLT_DETAIL_CHECK_LT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Less, check_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_LE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_LE
#define ZOLT_DETAIL_CHECK_LE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(LessEqual, check_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_GT ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_GT
#define ZOLT_DETAIL_CHECK_GT(a, b, ...) \
  ZOLT_DETAIL_COMPARE(Greater, check_failed, a, b, #a, #b, __VA_ARGS__)
#define ZOLT_CHECK_GE ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_GE
#define ZOLT_DETAIL_CHECK_GE(a, b, ...) \
  ZOLT_DETAIL_COMPARE(GreaterEqual, check_failed, a, b, #a, #b, __VA_ARGS__)

// ZOLT_ASSERT_NEAR(a, b, tolerance [, message]): |a - b| <= tolerance.
#define ZOLT_ASSERT_NEAR ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_NEAR
#define ZOLT_DETAIL_ASSERT_NEAR(a, b, tolerance, ...) \
  .near(a, b, tolerance, #a, #b, #tolerance) ||       \
      ::zolt::test::detail::assert_failed(__VA_ARGS__)
#define ZOLT_CHECK_NEAR ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_NEAR
#define ZOLT_DETAIL_CHECK_NEAR(a, b, tolerance, ...) \
  .near(a, b, tolerance, #a, #b, #tolerance) ||      \
      ::zolt::test::detail::check_failed(__VA_ARGS__)

// ZOLT_ASSERT_THROWS(statement, ExceptionType [, "text what() contains"]):
// the statement must throw an ExceptionType (or a type derived from it).
#define ZOLT_DETAIL_THROW_CHECK                                                \
  if (::zolt::test::detail::ThrowCheck zolt_throw_check{ZOLT_DETAIL_LOCATION}; \
      false) {                                                                 \
  } else
#define ZOLT_DETAIL_THROWS(fatal, statement, statement_text, type, type_text, \
                           ...)                                               \
  do {                                                                        \
    try {                                                                     \
      static_cast<void>(statement);                                           \
    } catch (const type& zolt_exception) {                                    \
      zolt_throw_check.caught(zolt_exception __VA_OPT__(, ) __VA_ARGS__);     \
    } catch (...) {                                                           \
      zolt_throw_check.caught_other();                                        \
    }                                                                         \
  } while (zolt_throw_check.finish_throws(fatal, statement_text, type_text))
#define ZOLT_ASSERT_THROWS ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_ASSERT_THROWS
#define ZOLT_DETAIL_ASSERT_THROWS(statement, type, ...) \
  ZOLT_DETAIL_THROWS(true, statement, #statement, type, \
                     #type __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_CHECK_THROWS ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_CHECK_THROWS
#define ZOLT_DETAIL_CHECK_THROWS(statement, type, ...)   \
  ZOLT_DETAIL_THROWS(false, statement, #statement, type, \
                     #type __VA_OPT__(, ) __VA_ARGS__)

// ZOLT_ASSERT_NO_THROW(statement): the statement must not throw.
#define ZOLT_DETAIL_NO_THROW(fatal, statement, statement_text) \
  do {                                                         \
    try {                                                      \
      static_cast<void>(statement);                            \
    } catch (...) {                                            \
      zolt_throw_check.caught_other();                         \
    }                                                          \
  } while (zolt_throw_check.finish_no_throw(fatal, statement_text))
#define ZOLT_ASSERT_NO_THROW ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_ASSERT_NO_THROW
#define ZOLT_DETAIL_ASSERT_NO_THROW(statement) \
  ZOLT_DETAIL_NO_THROW(true, statement, #statement)
#define ZOLT_CHECK_NO_THROW ZOLT_DETAIL_THROW_CHECK ZOLT_DETAIL_CHECK_NO_THROW
#define ZOLT_DETAIL_CHECK_NO_THROW(statement) \
  ZOLT_DETAIL_NO_THROW(false, statement, #statement)

// ZOLT_INFO(expressions...): for the rest of the scope, any failure on this
// thread also shows "x = 3, name = "ab"" (the values as they are then).
#define ZOLT_INFO(...)                                  \
  const auto ZOLT_DETAIL_CAT(zolt_info_, __COUNTER__) = \
      ::zolt::test::detail::make_info(#__VA_ARGS__, __VA_ARGS__)

#endif  // ZOLT_TEST_CHECK_HPP_
