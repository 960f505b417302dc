// Matchers: ZOLT_CHECK_THAT(value, matcher) and ZOLT_ASSERT_THAT.
//
//   #include <zolt/test/matchers.hpp>
//   using namespace zolt::test::matchers;
//
//   ZOLT_CHECK_THAT(name, starts_with("net::"));
//   ZOLT_CHECK_THAT(ids, unordered_elements_are(3, 1, gt(1)));
//   ZOLT_CHECK_THAT(lines, each(not_(is_empty())));
//   ZOLT_ASSERT_THAT(ratio, within_rel(0.25, 1e-9)) << "after " << n;
//
// A failure shows the value, what the matcher expects and, for a matcher
// of parts, which part failed:
//
//   assertion `names` matches `elements_are("A", "B")` failed
//    value: {"A", "C"}
//   expect: elements are {"A", "B"}
//      why: element #1: "C" is not "B"
//
// Wherever a matcher is expected, a plain value means "is equal to it",
// compared as ZOLT_CHECK_EQ compares (integers by value, C strings as
// text). Matchers are values: build one once and use it in many checks.
//
// A matcher of one's own is a copyable class with three members (ValueText
// takes put_raw("words") and, through show(out, v), values as reports
// print them):
//
//   void describe(zolt::test::detail::ValueText& out) const;   // "is even"
//   void describe_negation(zolt::test::detail::ValueText& out) const;
//   template <class T> bool matches(const T& value) const;
#ifndef ZOLT_TEST_MATCHERS_HPP_
#define ZOLT_TEST_MATCHERS_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "zolt/test/check.hpp"

namespace zolt::test::detail {

template <class M>
concept MatcherLike = requires(const M& m, ValueText& out) {
  m.describe(out);
  m.describe_negation(out);
};

// A matcher that says which of its parts a value failed (an element, a
// part of all_of): its matches takes where to write that.
template <class M, class T>
concept Explains = requires(const M& m, const T& v, ValueText* why) {
  static_cast<bool>(m.matches(v, why));
};

// Whether `m` matches `v`; if not and `why` is given, writes there why:
// the value and the negated description, or the parts that failed.
template <class M, class T>
bool match(const M& m, const T& v, ValueText* why) {
  if constexpr (Explains<M, T>) {
    return m.matches(v, why);
  } else {
    if (m.matches(v)) return true;
    if (why != nullptr) {
      show(*why, v);
      why->put_raw(" ");
      m.describe_negation(*why);
    }
    return false;
  }
}

template <class Rel>
struct RelationWords;
#define ZOLT_DETAIL_RELATION_WORDS(Rel, yes_words, no_words) \
  template <>                                                \
  struct RelationWords<Rel> {                                \
    static constexpr const char* yes = yes_words;            \
    static constexpr const char* no = no_words;              \
  };
ZOLT_DETAIL_RELATION_WORDS(Equal, "is ", "is not ")
ZOLT_DETAIL_RELATION_WORDS(NotEqual, "is not ", "is ")
ZOLT_DETAIL_RELATION_WORDS(Less, "is less than ", "is not less than ")
ZOLT_DETAIL_RELATION_WORDS(LessEqual, "is at most ", "is not at most ")
ZOLT_DETAIL_RELATION_WORDS(Greater, "is greater than ", "is not greater than ")
ZOLT_DETAIL_RELATION_WORDS(GreaterEqual, "is at least ", "is not at least ")
#undef ZOLT_DETAIL_RELATION_WORDS

// A value related to the expected one as ZOLT_CHECK_EQ and its kin relate.
template <class Rel, class T>
class Is {
 public:
  explicit Is(T expected) : expected_(std::move(expected)) {}

  template <class V>
  bool matches(const V& v) const {
    return relate<Rel>(v, expected_);
  }
  void describe(ValueText& out) const {
    out.put_raw(RelationWords<Rel>::yes);
    show(out, expected_);
  }
  void describe_negation(ValueText& out) const {
    out.put_raw(RelationWords<Rel>::no);
    show(out, expected_);
  }
  const T& expected() const noexcept { return expected_; }

 private:
  T expected_;
};

template <class M>
inline constexpr bool is_equality = false;
template <class T>
inline constexpr bool is_equality<Is<Equal, T>> = true;

// A matcher as given, or a value as the matcher "is equal to it". A string
// literal is kept as a pointer to it.
template <class T>
auto as_matcher(T&& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (MatcherLike<U>) {
    return U(static_cast<T&&>(v));
  } else {
    return Is<Equal, std::decay_t<T>>(static_cast<T&&>(v));
  }
}
template <class T>
using MatcherOf = decltype(as_matcher(std::declval<T>()));

template <class T>
concept TextValue = CText<T> || StringLike<T>;

template <class T>
concept Collection = RangeLike<T> && !TextValue<T>;

template <class R>
std::size_t size_of(const R& r) {
  if constexpr (requires { static_cast<std::size_t>(r.size()); }) {
    return static_cast<std::size_t>(r.size());
  } else if constexpr (std::is_array_v<R>) {
    return std::extent_v<R>;
  } else {
    std::size_t n = 0;
    for (auto it = r.begin(); it != r.end(); ++it) ++n;
    return n;
  }
}

// Writes "element #i: " before each part of an explanation, and "; "
// between them; after the element limit it only counts.
class ElementNotes {
 public:
  explicit ElementNotes(ValueText* why) noexcept : why_(why) {}
  ElementNotes(const ElementNotes&) = delete;
  ElementNotes& operator=(const ElementNotes&) = delete;
  ~ElementNotes();

  // Where to write the note on element `index` (after "element #1: "), or
  // nullptr when there is no room left.
  ValueText* next(std::size_t index);
  // The same for a note of other words.
  ValueText* next_part(const char* words);

 private:
  ValueText* why_;
  std::size_t notes_ = 0;
  std::size_t omitted_ = 0;
};

// "has 3 elements, not 2".
void note_size(ValueText& why, std::size_t size, std::size_t expected);

// The texts a TextMatcher compares.
enum class TextRelation { Contains, StartsWith, EndsWith };
bool text_relation_holds(TextRelation relation, TextRef text, TextRef part);
void describe_text_relation(ValueText& out, TextRelation relation, bool negated,
                            TextRef part);

// Pairs each element with a matcher it matches, as many as can be, given
// whether element i matches matcher j at matches[i * matchers + j]. Returns
// for each element its matcher, or `matchers` for none.
std::vector<std::size_t> match_elements(const std::vector<char>& matches,
                                        std::size_t elements,
                                        std::size_t matchers);

template <class... M>
void describe_list(ValueText& out, const std::tuple<M...>& parts) {
  out.put_raw("{");
  std::size_t i = 0;
  std::apply(
      [&](const auto&... m) {
        (
            [&] {
              if (i++ != 0) out.put_raw(", ");
              if constexpr (is_equality<std::remove_cvref_t<decltype(m)>>) {
                show(out, m.expected());
              } else {
                m.describe(out);
              }
            }(),
            ...);
      },
      parts);
  out.put_raw("}");
}

// The parts' descriptions (or negations), joined by `word`.
template <class... M>
void describe_joined(ValueText& out, const std::tuple<M...>& parts,
                     bool negated, const char* word) {
  std::size_t i = 0;
  std::apply(
      [&](const auto&... m) {
        (
            [&] {
              if (i++ != 0) out.put_raw(word);
              if (negated) {
                m.describe_negation(out);
              } else {
                m.describe(out);
              }
            }(),
            ...);
      },
      parts);
}

// Whether matcher `index` of `parts` matches `v`, explaining into `why`.
template <class T, class... M>
bool match_part(const std::tuple<M...>& parts, std::size_t index, const T& v,
                ValueText* why) {
  bool ok = false;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... m) {
        static_cast<void>(
            ((i++ == index ? (ok = match(m, v, why), true) : false) || ...));
      },
      parts);
  return ok;
}

}  // namespace zolt::test::detail

namespace zolt::test::matchers {

using detail::ValueText;

// Text: contains, starts with, ends with.
class TextMatcher {
 public:
  TextMatcher(detail::TextRelation relation, std::string part)
      : relation_(relation), part_(std::move(part)) {}

  template <class V>
  bool matches(const V& v) const {
    static_assert(detail::TextValue<V>,
                  "a text matcher needs a string, a string view or a C "
                  "string");
    return detail::text_relation_holds(relation_, detail::text_operand(v),
                                       part_);
  }
  void describe(ValueText& out) const {
    detail::describe_text_relation(out, relation_, false, part_);
  }
  void describe_negation(ValueText& out) const {
    detail::describe_text_relation(out, relation_, true, part_);
  }

 private:
  detail::TextRelation relation_;
  std::string part_;
};

inline TextMatcher starts_with(std::string prefix) {
  return TextMatcher(detail::TextRelation::StartsWith, std::move(prefix));
}
inline TextMatcher ends_with(std::string suffix) {
  return TextMatcher(detail::TextRelation::EndsWith, std::move(suffix));
}

// A text that a regular expression (ECMAScript) matches whole, or that
// contains a match.
class RegexMatcher {
 public:
  RegexMatcher(std::string pattern, bool whole);

  template <class V>
  bool matches(const V& v) const {
    static_assert(detail::TextValue<V>,
                  "a regular expression needs a string, a string view or a C "
                  "string");
    return holds(detail::text_operand(v));
  }
  void describe(ValueText& out) const;
  void describe_negation(ValueText& out) const;

 private:
  struct Compiled;
  bool holds(TextRef text) const;

  std::shared_ptr<const Compiled> compiled_;
  std::string pattern_;
  bool whole_;
};

inline RegexMatcher matches_regex(std::string pattern) {
  return RegexMatcher(std::move(pattern), true);
}
inline RegexMatcher contains_regex(std::string pattern) {
  return RegexMatcher(std::move(pattern), false);
}

// A std::regex of the caller's, matching the whole text.
template <class Regex>
  requires requires(const Regex& re) {
    re.mark_count();
    re.flags();
  }
class RegexObjectMatcher {
 public:
  explicit RegexObjectMatcher(Regex re) : re_(std::move(re)) {}
  template <class V>
  bool matches(const V& v) const {
    static_assert(detail::TextValue<V>,
                  "a regular expression needs a string, a string view or a C "
                  "string");
    const TextRef t = detail::text_operand(v);
    if (!t.present()) return false;
    return regex_match(t.data(), t.data() + t.size(), re_);
  }
  void describe(ValueText& out) const {
    out.put_raw("matches the regular expression");
  }
  void describe_negation(ValueText& out) const {
    out.put_raw("does not match the regular expression");
  }

 private:
  Regex re_;
};

template <class Regex>
  requires requires(const Regex& re) {
    re.mark_count();
    re.flags();
  }
RegexObjectMatcher<Regex> matches_regex(const Regex& re) {
  return RegexObjectMatcher<Regex>(re);
}

// Comparisons with an expected value.
template <class T>
detail::Is<detail::Equal, std::decay_t<T>> eq(T&& v) {
  return detail::Is<detail::Equal, std::decay_t<T>>(static_cast<T&&>(v));
}
template <class T>
detail::Is<detail::NotEqual, std::decay_t<T>> ne(T&& v) {
  return detail::Is<detail::NotEqual, std::decay_t<T>>(static_cast<T&&>(v));
}
template <class T>
detail::Is<detail::Less, std::decay_t<T>> lt(T&& v) {
  return detail::Is<detail::Less, std::decay_t<T>>(static_cast<T&&>(v));
}
template <class T>
detail::Is<detail::LessEqual, std::decay_t<T>> le(T&& v) {
  return detail::Is<detail::LessEqual, std::decay_t<T>>(static_cast<T&&>(v));
}
template <class T>
detail::Is<detail::Greater, std::decay_t<T>> gt(T&& v) {
  return detail::Is<detail::Greater, std::decay_t<T>>(static_cast<T&&>(v));
}
template <class T>
detail::Is<detail::GreaterEqual, std::decay_t<T>> ge(T&& v) {
  return detail::Is<detail::GreaterEqual, std::decay_t<T>>(static_cast<T&&>(v));
}

// A text that contains a text, or a container with an element that
// matches (or is equal to the value).
template <class M>
class Contains {
 public:
  explicit Contains(M element) : element_(std::move(element)) {}

  template <class V>
    requires detail::TextValue<V>
  bool matches(const V& v) const {
    if constexpr (detail::is_equality<M>) {
      const auto& part = element_.expected();
      using E = std::remove_cvref_t<decltype(part)>;
      static_assert(detail::TextValue<E> || std::is_same_v<E, char>,
                    "what a text contains is a text or a character");
      if constexpr (std::is_same_v<E, char>) {
        return detail::text_relation_holds(detail::TextRelation::Contains,
                                           detail::text_operand(v),
                                           TextRef(&part, 1));
      } else {
        return detail::text_relation_holds(detail::TextRelation::Contains,
                                           detail::text_operand(v),
                                           detail::text_operand(part));
      }
    } else {
      static_assert(sizeof(V) == 0,
                    "what a text contains is a text or a character");
      return false;
    }
  }
  template <class V>
    requires detail::Collection<V>
  bool matches(const V& v, ValueText* why) const {
    for (const auto& e : v) {
      if (detail::match(element_, e, nullptr)) return true;
    }
    if (why != nullptr) {
      why->put_raw("no element ");
      element_.describe(*why);
    }
    return false;
  }
  void describe(ValueText& out) const {
    if constexpr (detail::is_equality<M>) {
      out.put_raw("contains ");
      show(out, element_.expected());
    } else {
      out.put_raw("contains an element that ");
      element_.describe(out);
    }
  }
  void describe_negation(ValueText& out) const {
    if constexpr (detail::is_equality<M>) {
      out.put_raw("does not contain ");
      show(out, element_.expected());
    } else {
      out.put_raw("contains no element that ");
      element_.describe(out);
    }
  }

 private:
  M element_;
};

template <class T>
Contains<detail::MatcherOf<T>> contains(T&& element) {
  return Contains<detail::MatcherOf<T>>(
      detail::as_matcher(static_cast<T&&>(element)));
}

// A container whose elements match these, one each, in this order...
template <class... M>
class ElementsAre {
 public:
  explicit ElementsAre(M... elements) : elements_(std::move(elements)...) {}

  template <class V>
    requires detail::Collection<V>
  bool matches(const V& v, ValueText* why) const {
    const std::size_t n = detail::size_of(v);
    if (n != sizeof...(M)) {
      if (why != nullptr) detail::note_size(*why, n, sizeof...(M));
      return false;
    }
    bool ok = true;
    detail::ElementNotes notes(why);
    std::size_t i = 0;
    for (const auto& e : v) {
      if (!detail::match_part(elements_, i, e, nullptr)) {
        ok = false;
        if (why == nullptr) return false;
        detail::match_part(elements_, i, e, notes.next(i));
      }
      ++i;
    }
    return ok;
  }
  void describe(ValueText& out) const {
    out.put_raw("elements are ");
    detail::describe_list(out, elements_);
  }
  void describe_negation(ValueText& out) const {
    out.put_raw("elements are not ");
    detail::describe_list(out, elements_);
  }

 private:
  std::tuple<M...> elements_;
};

template <class... T>
ElementsAre<detail::MatcherOf<T>...> elements_are(T&&... elements) {
  return ElementsAre<detail::MatcherOf<T>...>(
      detail::as_matcher(static_cast<T&&>(elements))...);
}

// ... or in any order.
template <class... M>
class UnorderedElementsAre {
 public:
  explicit UnorderedElementsAre(M... elements)
      : elements_(std::move(elements)...) {}

  template <class V>
    requires detail::Collection<V>
  bool matches(const V& v, ValueText* why) const {
    constexpr std::size_t m = sizeof...(M);
    const std::size_t n = detail::size_of(v);
    if (n != m) {
      if (why != nullptr) detail::note_size(*why, n, m);
      return false;
    }
    std::vector<char> table(n * m);
    std::size_t i = 0;
    for (const auto& e : v) {
      for (std::size_t j = 0; j < m; ++j) {
        table[i * m + j] = detail::match_part(elements_, j, e, nullptr);
      }
      ++i;
    }
    const std::vector<std::size_t> pairs = detail::match_elements(table, n, m);
    bool ok = true;
    std::vector<char> used(m);
    for (std::size_t k = 0; k < n; ++k) {
      if (pairs[k] == m) {
        ok = false;
      } else {
        used[pairs[k]] = 1;
      }
    }
    if (ok || why == nullptr) return ok;
    detail::ElementNotes notes(why);
    for (std::size_t j = 0; j < m; ++j) {
      if (used[j] != 0) continue;
      if (ValueText* note = notes.next_part("no element ")) {
        describe_part(*note, j);
      }
    }
    i = 0;
    for (const auto& e : v) {
      if (pairs[i] == m) {
        if (ValueText* note = notes.next(i)) {
          show(*note, e);
          note->put_raw(" is not expected");
        }
      }
      ++i;
    }
    return false;
  }
  void describe(ValueText& out) const {
    out.put_raw("elements are in any order ");
    detail::describe_list(out, elements_);
  }
  void describe_negation(ValueText& out) const {
    out.put_raw("elements are not in any order ");
    detail::describe_list(out, elements_);
  }

 private:
  void describe_part(ValueText& out, std::size_t index) const {
    std::size_t i = 0;
    std::apply(
        [&](const auto&... e) {
          static_cast<void>(
              ((i++ == index ? (e.describe(out), true) : false) || ...));
        },
        elements_);
  }

  std::tuple<M...> elements_;
};

template <class... T>
UnorderedElementsAre<detail::MatcherOf<T>...> unordered_elements_are(
    T&&... elements) {
  return UnorderedElementsAre<detail::MatcherOf<T>...>(
      detail::as_matcher(static_cast<T&&>(elements))...);
}

// A container whose every element matches.
template <class M>
class Each {
 public:
  explicit Each(M element) : element_(std::move(element)) {}

  template <class V>
    requires detail::Collection<V>
  bool matches(const V& v, ValueText* why) const {
    bool ok = true;
    detail::ElementNotes notes(why);
    std::size_t i = 0;
    for (const auto& e : v) {
      if (!detail::match(element_, e, nullptr)) {
        ok = false;
        if (why == nullptr) return false;
        detail::match(element_, e, notes.next(i));
      }
      ++i;
    }
    return ok;
  }
  void describe(ValueText& out) const {
    out.put_raw("each element ");
    element_.describe(out);
  }
  void describe_negation(ValueText& out) const {
    out.put_raw("some element ");
    element_.describe_negation(out);
  }

 private:
  M element_;
};

template <class T>
Each<detail::MatcherOf<T>> each(T&& element) {
  return Each<detail::MatcherOf<T>>(
      detail::as_matcher(static_cast<T&&>(element)));
}

// A container (or a text) of a size: a number or a matcher of it.
template <class M>
class SizeIs {
 public:
  explicit SizeIs(M size) : size_(std::move(size)) {}

  template <class V>
    requires(detail::RangeLike<V> || detail::StringLike<V>)
  bool matches(const V& v, ValueText* why) const {
    const std::size_t n = detail::size_of(v);
    if (detail::match(size_, n, nullptr)) return true;
    if (why != nullptr) {
      why->put_raw("size ");
      detail::match(size_, n, why);
    }
    return false;
  }
  void describe(ValueText& out) const {
    out.put_raw("size ");
    size_.describe(out);
  }
  void describe_negation(ValueText& out) const {
    out.put_raw("size ");
    size_.describe_negation(out);
  }

 private:
  M size_;
};

template <class T>
SizeIs<detail::MatcherOf<T>> size_is(T&& size) {
  return SizeIs<detail::MatcherOf<T>>(
      detail::as_matcher(static_cast<T&&>(size)));
}

class IsEmpty {
 public:
  template <class V>
    requires(detail::RangeLike<V> || detail::StringLike<V>)
  bool matches(const V& v) const {
    return detail::size_of(v) == 0;
  }
  void describe(ValueText& out) const { out.put_raw("is empty"); }
  void describe_negation(ValueText& out) const { out.put_raw("is not empty"); }
};

inline IsEmpty is_empty() { return IsEmpty(); }

// Floating point within an absolute distance, a relative one (of the larger
// magnitude) or a number of units in the last place (of the value's type,
// float or double). Equal values match, infinities included; NaN never.
class Within {
 public:
  enum class Kind { Absolute, Relative, Ulps };
  Within(Kind kind, double target, double tolerance) noexcept
      : kind_(kind), target_(target), tolerance_(tolerance) {}

  template <class V>
  bool matches(const V& v) const {
    static_assert(std::is_arithmetic_v<V>,
                  "a floating-point matcher needs a number");
    if constexpr (std::is_same_v<V, float>) {
      return holds_float(v);
    } else {
      return holds(static_cast<double>(v));
    }
  }
  void describe(ValueText& out) const;
  void describe_negation(ValueText& out) const;

 private:
  bool holds(double v) const noexcept;
  bool holds_float(float v) const noexcept;
  void describe_within(ValueText& out, bool negated) const;

  Kind kind_;
  double target_;
  double tolerance_;
};

inline Within within_abs(double target, double margin) noexcept {
  return Within(Within::Kind::Absolute, target, margin);
}
inline Within within_rel(double target, double fraction) noexcept {
  return Within(Within::Kind::Relative, target, fraction);
}
inline Within within_ulps(double target, std::uint32_t ulps) noexcept {
  return Within(Within::Kind::Ulps, target, ulps);
}

// Composition: every one of these, any one of them, not this one.
template <class... M>
class AllOf {
 public:
  explicit AllOf(M... parts) : parts_(std::move(parts)...) {}

  template <class V>
  bool matches(const V& v, ValueText* why) const {
    bool ok = true;
    std::apply(
        [&](const auto&... m) {
          static_cast<void>(((ok = detail::match(m, v, nullptr)) && ...));
        },
        parts_);
    if (ok || why == nullptr) return ok;
    // The first part that failed says why.
    std::apply(
        [&](const auto&... m) {
          static_cast<void>((detail::match(m, v, why) && ...));
        },
        parts_);
    return false;
  }
  void describe(ValueText& out) const {
    detail::describe_joined(out, parts_, false, " and ");
  }
  void describe_negation(ValueText& out) const {
    detail::describe_joined(out, parts_, true, " or ");
  }

 private:
  std::tuple<M...> parts_;
};

template <class... M>
class AnyOf {
 public:
  explicit AnyOf(M... parts) : parts_(std::move(parts)...) {}

  template <class V>
  bool matches(const V& v) const {
    return std::apply(
        [&](const auto&... m) { return (detail::match(m, v, nullptr) || ...); },
        parts_);
  }
  void describe(ValueText& out) const {
    detail::describe_joined(out, parts_, false, " or ");
  }
  void describe_negation(ValueText& out) const {
    detail::describe_joined(out, parts_, true, " and ");
  }

 private:
  std::tuple<M...> parts_;
};

template <class M>
class Not {
 public:
  explicit Not(M inner) : inner_(std::move(inner)) {}

  template <class V>
  bool matches(const V& v) const {
    return !detail::match(inner_, v, nullptr);
  }
  void describe(ValueText& out) const { inner_.describe_negation(out); }
  void describe_negation(ValueText& out) const { inner_.describe(out); }

 private:
  M inner_;
};

template <class... T>
AllOf<detail::MatcherOf<T>...> all_of(T&&... parts) {
  return AllOf<detail::MatcherOf<T>...>(
      detail::as_matcher(static_cast<T&&>(parts))...);
}
template <class... T>
AnyOf<detail::MatcherOf<T>...> any_of(T&&... parts) {
  return AnyOf<detail::MatcherOf<T>...>(
      detail::as_matcher(static_cast<T&&>(parts))...);
}
template <class T>
Not<detail::MatcherOf<T>> not_(T&& inner) {
  return Not<detail::MatcherOf<T>>(detail::as_matcher(static_cast<T&&>(inner)));
}

}  // namespace zolt::test::matchers

namespace zolt::test::detail {

ValueText& begin_match(const char* value, const char* matcher, Location where);

template <class V, class M>
bool that_matches(const V& value, const M& m, const char* value_expr,
                  const char* matcher_expr, Location where) {
  if (match(m, value, nullptr)) [[likely]] {
    return true;
  }
  show(begin_match(value_expr, matcher_expr, where), value);
  m.describe(near_next("expect: "));
  if constexpr (Explains<M, V>) {
    m.matches(value, &near_next("   why: "));
  }
  end_near();
  return false;
}

template <class V, class M>
bool Site::matches(const V& value, const M& matcher, const char* value_expr,
                   const char* matcher_expr) const {
  if constexpr (MatcherLike<M>) {
    return that_matches(value, matcher, value_expr, matcher_expr, where);
  } else {
    return that_matches(value, as_matcher(matcher), value_expr, matcher_expr,
                        where);
  }
}

}  // namespace zolt::test::detail

// ZOLT_ASSERT_THAT(value, matcher [, message]): panics unless the matcher
// (or a value to be equal to) matches `value`.
#define ZOLT_ASSERT_THAT ZOLT_DETAIL_SITE ZOLT_DETAIL_ASSERT_THAT
#define ZOLT_DETAIL_ASSERT_THAT(value, matcher, ...) \
  .matches(value, matcher, #value, #matcher) ||      \
      ZOLT_DETAIL_FAILED(1, __VA_ARGS__)
// ZOLT_CHECK_THAT(value, matcher [, message]): records a failure unless the
// matcher matches `value`.
#define ZOLT_CHECK_THAT ZOLT_DETAIL_SITE ZOLT_DETAIL_CHECK_THAT
#define ZOLT_DETAIL_CHECK_THAT(value, matcher, ...) \
  .matches(value, matcher, #value, #matcher) ||     \
      ZOLT_DETAIL_FAILED(0, __VA_ARGS__)

#endif  // ZOLT_TEST_MATCHERS_HPP_
