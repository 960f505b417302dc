// Comparisons as checks mean them, and conditions taken apart.
//
// relate<Rel>(a, b) applies a relation the way a test author means it: two
// integers by value, whatever their signedness (-1 < 2u holds); a C string
// (char* or const char*, or a char array) with a C string, a std::string or
// a std::string_view as text, a null C string differing from any text; a
// pointer with 0 or NULL as with a null pointer; a result of <=> with 0 as
// the language does.
//
// ZOLT_CHECK(a == b) shows both values when its condition is one
// comparison. Whether it is shows in the condition's text: one of == != <
// <= > >= outside brackets, literals and template arguments, and no
// operator that binds less tightly (& ^ | && || ?: assignments, throw).
// Such a condition is then read as
//
//   Decomposer<true>{} <=> a == b      i.e.   (Decomposer<true>{} <=> a) == b
//
// since <=> binds more tightly than any comparison and less tightly than
// arithmetic and shifts (->* would take `a` alone out of `a + b == c`; <=
// would make g++ suggest parentheses): the left operand is held, and the
// comparison then makes a Decomposed that keeps both values for the report.
// Any other condition is read with Decomposer<false>, whose <=> hands the
// left operand back unchanged, so the condition means what the language
// says, && and || short-circuiting as ever.
#ifndef ZOLT_TEST_COMPARE_HPP_
#define ZOLT_TEST_COMPARE_HPP_

#include <cstddef>
#include <type_traits>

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

struct NotEqual;

// Applies `rel` to the operands as the user means them (see above); an
// integer with a floating-point value converted as the built-in operator
// would, anything else with its own operator.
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
  } else if constexpr (std::is_pointer_v<A> && Integer<B>) {
    // Only 0 (or NULL) compiles in `p == 0`; as a value it is the null
    // pointer.
    return b == 0 ? Rel::apply(a, static_cast<A>(nullptr))
                  : Rel::order(
                        compare_integers(reinterpret_cast<std::size_t>(a), b));
  } else if constexpr (Integer<A> && std::is_pointer_v<B>) {
    return a == 0 ? Rel::apply(static_cast<B>(nullptr), b)
                  : Rel::order(
                        compare_integers(a, reinterpret_cast<std::size_t>(b)));
  } else if constexpr (Ordering<A> && Integer<B>) {
    // `(x <=> y) < 0` compiles with the literal 0 only.
    return b == 0 ? Rel::with_zero_right(a) : std::is_same_v<Rel, NotEqual>;
  } else if constexpr (Integer<A> && Ordering<B>) {
    return a == 0 ? Rel::with_zero_left(b) : std::is_same_v<Rel, NotEqual>;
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
    template <class A>                                                 \
    static constexpr bool with_zero_right(const A& a) {                \
      return static_cast<bool>(a symbol 0);                            \
    }                                                                  \
    template <class B>                                                 \
    static constexpr bool with_zero_left(const B& b) {                 \
      return static_cast<bool>(0 symbol b);                            \
    }                                                                  \
  };
ZOLT_DETAIL_RELATION(Equal, ==)
ZOLT_DETAIL_RELATION(NotEqual, !=)
ZOLT_DETAIL_RELATION(Less, <)
ZOLT_DETAIL_RELATION(LessEqual, <=)
ZOLT_DETAIL_RELATION(Greater, >)
ZOLT_DETAIL_RELATION(GreaterEqual, >=)
#undef ZOLT_DETAIL_RELATION

// Reading a condition's text, as the preprocessor spells it (#cond).

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A character of an identifier or a number (UTF-8 included).
constexpr bool is_word_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
         c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

constexpr bool is_word(const char* s, std::size_t n, const char* word) {
  for (std::size_t i = 0; i < n; ++i) {
    if (word[i] != s[i]) return false;
  }
  return word[n] == '\0';
}

// Past the number that starts at s[i], digit separators and exponents
// included.
constexpr std::size_t skip_number(const char* s, std::size_t i) noexcept {
  while (
      is_word_char(s[i]) || s[i] == '.' ||
      (s[i] == '\'' && is_word_char(s[i + 1])) ||
      ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E' ||
                                        s[i - 1] == 'p' || s[i - 1] == 'P'))) {
    ++i;
  }
  return i;
}

// Past the string or character literal whose quote is at s[i], with any
// suffix.
constexpr std::size_t skip_literal(const char* s, std::size_t i) noexcept {
  const char quote = s[i++];
  while (s[i] != '\0' && s[i] != quote) {
    if (s[i] == '\\' && s[i + 1] != '\0') ++i;
    ++i;
  }
  if (s[i] != '\0') ++i;
  while (is_word_char(s[i])) ++i;
  return i;
}

// Past the raw string literal whose quote is at s[i]: R"delim(...)delim".
constexpr std::size_t skip_raw_string(const char* s, std::size_t i) noexcept {
  const std::size_t delim = ++i;
  while (s[i] != '\0' && s[i] != '(') ++i;
  const std::size_t size = i - delim;
  for (; s[i] != '\0'; ++i) {
    if (s[i] != ')') continue;
    std::size_t k = 0;
    while (k < size && s[i + 1 + k] == s[delim + k]) ++k;
    if (k == size && s[i + 1 + k] == '"') {
      i += size + 2;
      while (is_word_char(s[i])) ++i;
      return i;
    }
  }
  return i;
}

// Past the template arguments whose `<` is at s[i]; `i` itself when no `>`
// closes them within the operand.
constexpr std::size_t skip_template_arguments(const char* s,
                                              std::size_t i) noexcept {
  const std::size_t start = i;
  int angles = 0;
  int depth = 0;
  while (s[i] != '\0') {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = skip_literal(s, i);
    } else if (is_digit(c)) {
      i = skip_number(s, i);
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return start;
      ++i;
    } else if (depth > 0) {
      ++i;
    } else if (c == '<') {
      ++angles;
      ++i;
    } else if (c == '>') {
      if (s[i + 1] == '=') return start;
      ++i;
      if (--angles == 0) return i;
    } else if (c == '-' && s[i + 1] == '>') {
      i += 2;
    } else if (c == ';' || c == '?' || c == '|' ||
               (c == '&' && s[i + 1] == '&')) {
      return start;
    } else {
      ++i;
    }
  }
  return start;
}

// Whether a condition's text is one comparison (see above). It errs
// towards "no": a condition read whole is only reported more briefly.
constexpr bool one_comparison(const char* s) noexcept {
  int comparisons = 0;
  int depth = 0;
  // Whether the last token at the top level ends an operand, making a
  // following & the bitwise operator rather than the address of something.
  bool operand = false;
  std::size_t i = 0;
  while (s[i] != '\0') {
    const char c = s[i];
    const char d = s[i + 1];
    const char e = d == '\0' ? '\0' : s[i + 2];
    if (c == '"' || c == '\'') {
      i = skip_literal(s, i);
      operand = true;
      continue;
    }
    if (is_digit(c) || (c == '.' && is_digit(d))) {
      i = skip_number(s, i);
      operand = true;
      continue;
    }
    if (is_word_char(c)) {
      const std::size_t start = i;
      while (is_word_char(s[i])) ++i;
      const std::size_t n = i - start;
      if (s[i] == '"' && s[i - 1] == 'R') {
        i = skip_raw_string(s, i);
      } else if (s[i] == '"' || s[i] == '\'') {
        i = skip_literal(s, i);  // after an encoding prefix
      } else if (depth == 0) {
        const char* w = s + start;
        if (is_word(w, n, "and") || is_word(w, n, "or") ||
            is_word(w, n, "bitand") || is_word(w, n, "bitor") ||
            is_word(w, n, "xor") || is_word(w, n, "and_eq") ||
            is_word(w, n, "or_eq") || is_word(w, n, "xor_eq") ||
            is_word(w, n, "throw") || is_word(w, n, "co_yield")) {
          return false;
        }
        if (is_word(w, n, "not_eq")) {
          ++comparisons;
          operand = false;
          continue;
        }
        operand = !is_word(w, n, "not") && !is_word(w, n, "compl");
        continue;
      }
      operand = true;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
      ++i;
      operand = false;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
      ++i;
      operand = true;
      continue;
    }
    if (depth > 0) {
      ++i;
      continue;
    }
    switch (c) {
      case '<':
        if (d == '<') {  // a shift, or <<=
          if (e == '=') return false;
          i += 2;
        } else if (d == '=') {  // <= or <=>
          if (e == '>') return false;
          ++comparisons;
          i += 2;
        } else if (i > 0 && is_word_char(s[i - 1]) && d != ' ' &&
                   skip_template_arguments(s, i) != i) {
          // `name<args>` as written without spaces.
          i = skip_template_arguments(s, i);
          operand = true;
          continue;
        } else {
          ++comparisons;
          ++i;
        }
        break;
      case '>':
        if (d == '>') {  // a shift, or >>=
          if (e == '=') return false;
          i += 2;
        } else {
          ++comparisons;
          i += d == '=' ? 2 : 1;
        }
        break;
      case '=':
        if (d != '=') return false;
        ++comparisons;
        i += 2;
        break;
      case '!':
        if (d == '=') ++comparisons;
        i += d == '=' ? 2 : 1;
        break;
      case '&':
        if (d == '&' || d == '=' || operand) return false;
        ++i;
        break;
      case '|':
      case '^':
      case '?':
      case ',':
      case ';':
        return false;
      case ':':
        if (d != ':') return false;
        i += 2;
        break;
      case '+':
      case '-':
        if (d == c) {  // ++ and -- leave an operand one
          i += 2;
          continue;
        }
        if (c == '-' && d == '>') {
          i += e == '*' ? 3 : 2;
          break;
        }
        [[fallthrough]];
      case '*':
      case '/':
      case '%':
        if (d == '=') return false;
        ++i;
        break;
      default:
        ++i;
        if (c == ' ' || c == '\t' || c == '\n') continue;
        break;
    }
    operand = false;
  }
  return comparisons == 1;
}

// A comparison taken apart: its outcome, and its operands for the report.
struct Decomposed {
  bool ok;
  const void* left;
  const void* right;
  void (*show)(const void* left, const void* right, ValueText& left_text,
               ValueText& right_text);

  explicit operator bool() const noexcept { return ok; }
};

template <class A, class B>
void show_operands(const void* a, const void* b, ValueText& left,
                   ValueText& right) {
  show(left, *static_cast<const A*>(a));
  show(right, *static_cast<const B*>(b));
}

template <bool OneComparison>
struct Decomposer {};

// The left operand of a condition that is one comparison.
template <class A>
class Operand {
 public:
  explicit Operand(const A& a) noexcept : value_(a) {}

#define ZOLT_DETAIL_COMPARE_OPERAND(Rel, symbol)           \
  template <class B>                                       \
  Decomposed operator symbol(const B& b) const {           \
    return Decomposed{relate<Rel>(value_, b), &value_, &b, \
                      &show_operands<A, B>};               \
  }
  ZOLT_DETAIL_COMPARE_OPERAND(Equal, ==)
  ZOLT_DETAIL_COMPARE_OPERAND(NotEqual, !=)
  ZOLT_DETAIL_COMPARE_OPERAND(Less, <)
  ZOLT_DETAIL_COMPARE_OPERAND(LessEqual, <=)
  ZOLT_DETAIL_COMPARE_OPERAND(Greater, >)
  ZOLT_DETAIL_COMPARE_OPERAND(GreaterEqual, >=)
#undef ZOLT_DETAIL_COMPARE_OPERAND

  // When a macro in the condition hid its shape, the operand may stand
  // alone: it is then the condition.
  explicit operator bool() const { return static_cast<bool>(value_); }

 private:
  const A& value_;
};

template <class A>
Operand<A> operator<=>(Decomposer<true>, const A& a) noexcept {
  return Operand<A>(a);
}

template <class A>
  requires(!std::is_scalar_v<std::remove_cvref_t<A>>)
A&& operator<=>(Decomposer<false>, A&& a) noexcept {
  return static_cast<A&&>(a);
}

// By value: a bit-field binds to no reference.
template <class A>
  requires std::is_scalar_v<A>
A operator<=>(Decomposer<false>, A a) noexcept {
  return a;
}

}  // namespace zolt::test::detail

#endif  // ZOLT_TEST_COMPARE_HPP_
