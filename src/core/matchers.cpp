// The out-of-line half of <zolt/test/matchers.hpp>: texts, regular
// expressions, floating-point distances, and the pairing of elements with
// matchers in any order.
#include "zolt/test/matchers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <locale>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/value_text.hpp"

namespace zolt::test {

namespace detail {

namespace {

std::string_view view(TextRef t) {
  return std::string_view(t.data() != nullptr ? t.data() : "", t.size());
}

// Kuhn's augmenting paths: tries to give element `i` a matcher, moving
// earlier pairs along where that frees one. owner[j] is the element that
// has matcher j, or `none`.
bool augment(const std::vector<char>& matches, std::size_t matchers,
             std::size_t i, std::size_t none, std::vector<std::size_t>& owner,
             std::vector<char>& seen) {
  for (std::size_t j = 0; j < matchers; ++j) {
    if (matches[i * matchers + j] == 0 || seen[j] != 0) continue;
    seen[j] = 1;
    if (owner[j] == none ||
        augment(matches, matchers, owner[j], none, owner, seen)) {
      owner[j] = i;
      return true;
    }
  }
  return false;
}

}  // namespace

ElementNotes::~ElementNotes() {
  if (omitted_ == 0) return;
  why_->put_raw("; ... (");
  show(*why_, omitted_);
  why_->put_raw(" more)");
}

ValueText* ElementNotes::next_part(const char* words) {
  if (why_ == nullptr) return nullptr;
  if (notes_ == why_->element_limit()) {
    ++omitted_;
    return nullptr;
  }
  if (notes_++ != 0) why_->put_raw("; ");
  why_->put_raw(words);
  return why_;
}

ValueText* ElementNotes::next(std::size_t index) {
  ValueText* note = next_part("element #");
  if (note == nullptr) return nullptr;
  show(*note, index);
  note->put_raw(": ");
  return note;
}

void note_size(ValueText& why, std::size_t size, std::size_t expected) {
  why.put_raw("has ");
  show(why, size);
  why.put_raw(size == 1 ? " element, not " : " elements, not ");
  show(why, expected);
}

bool text_relation_holds(TextRelation relation, TextRef text, TextRef part) {
  if (!text.present() || !part.present()) return false;
  const std::string_view t = view(text);
  const std::string_view p = view(part);
  switch (relation) {
    case TextRelation::Contains:
      return t.find(p) != std::string_view::npos;
    case TextRelation::StartsWith:
      return t.starts_with(p);
    case TextRelation::EndsWith:
      return t.ends_with(p);
  }
  return false;
}

void describe_text_relation(ValueText& out, TextRelation relation, bool negated,
                            TextRef part) {
  switch (relation) {
    case TextRelation::Contains:
      out.put_raw(negated ? "does not contain " : "contains ");
      break;
    case TextRelation::StartsWith:
      out.put_raw(negated ? "does not start with " : "starts with ");
      break;
    case TextRelation::EndsWith:
      out.put_raw(negated ? "does not end with " : "ends with ");
      break;
  }
  out.put_text(part);
}

std::vector<std::size_t> match_elements(const std::vector<char>& matches,
                                        std::size_t elements,
                                        std::size_t matchers) {
  std::vector<std::size_t> owner(matchers, elements);
  for (std::size_t i = 0; i < elements; ++i) {
    std::vector<char> seen(matchers);
    augment(matches, matchers, i, elements, owner, seen);
  }
  std::vector<std::size_t> pairs(elements, matchers);
  for (std::size_t j = 0; j < matchers; ++j) {
    if (owner[j] != elements) pairs[owner[j]] = j;
  }
  return pairs;
}

}  // namespace detail

namespace matchers {

struct RegexMatcher::Compiled {
  std::regex re;
};

namespace {

// A pattern is read through the ctype<char> of the locale it is compiled
// in, and libstdc++'s narrow() fills a cache of that facet on the first use
// of each character, unsynchronised: tests that compile patterns at once,
// on their threads, race on it (ThreadSanitizer says so). Each facet's
// cache is filled once, here, before its first pattern; after that nothing
// writes it.
void fill_narrow_cache(const std::locale& locale) {
  static std::mutex mutex;
  static std::vector<const void*> filled;
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  std::lock_guard lock(mutex);
  if (std::find(filled.begin(), filled.end(), &ctype) != filled.end()) return;
  for (int c = 0; c < 256; ++c) (void)ctype.narrow(static_cast<char>(c), '\0');
  filled.push_back(&ctype);
}

}  // namespace

RegexMatcher::RegexMatcher(std::string pattern, bool whole)
    : pattern_(std::move(pattern)), whole_(whole) {
  fill_narrow_cache(std::locale());
  try {
    compiled_ =
        std::make_shared<const Compiled>(Compiled{std::regex(pattern_)});
  } catch (const std::regex_error& e) {
    // Its own text does not say which expression.
    throw std::invalid_argument("invalid regular expression " +
                                quote_value(pattern_) + ": " + e.what());
  }
}

bool RegexMatcher::holds(TextRef text) const {
  if (!text.present()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  return whole_ ? std::regex_match(begin, end, compiled_->re)
                : std::regex_search(begin, end, compiled_->re);
}

void RegexMatcher::describe(ValueText& out) const {
  out.put_raw(whole_ ? "matches the regular expression "
                     : "contains a match of the regular expression ");
  out.put_text(pattern_);
}

void RegexMatcher::describe_negation(ValueText& out) const {
  out.put_raw(whole_ ? "does not match the regular expression "
                     : "contains no match of the regular expression ");
  out.put_text(pattern_);
}

namespace {

// The distance in units in the last place: the count of values of the type
// between a and b, found by ordering the bit patterns as integers.
template <class F, class U>
bool within_ulps(F a, F b, double ulps) {
  const auto key = [](F f) {
    const U bits = std::bit_cast<U>(f);
    constexpr U SIGN = U{1} << (sizeof(U) * 8 - 1);
    return (bits & SIGN) != 0 ? ~bits : bits | SIGN;
  };
  const U x = key(a);
  const U y = key(b);
  const U distance = x > y ? x - y : y - x;
  return static_cast<double>(distance) <= ulps;
}

}  // namespace

bool Within::holds(double v) const noexcept {
  if (std::isnan(v) || std::isnan(target_)) return false;
  if (v == target_) return true;
  switch (kind_) {
    case Kind::Absolute:
      return std::fabs(v - target_) <= tolerance_;
    case Kind::Relative:
      return std::fabs(v - target_) <=
             tolerance_ * std::fmax(std::fabs(v), std::fabs(target_));
    case Kind::Ulps:
      return within_ulps<double, std::uint64_t>(v, target_, tolerance_);
  }
  return false;
}

bool Within::holds_float(float v) const noexcept {
  if (kind_ != Kind::Ulps) return holds(static_cast<double>(v));
  const auto target = static_cast<float>(target_);
  if (std::isnan(v) || std::isnan(target)) return false;
  if (v == target) return true;
  return within_ulps<float, std::uint32_t>(v, target, tolerance_);
}

void Within::describe(ValueText& out) const { describe_within(out, false); }

void Within::describe_negation(ValueText& out) const {
  describe_within(out, true);
}

void Within::describe_within(ValueText& out, bool negated) const {
  out.put_raw(negated ? "is not within " : "is within ");
  show(out, tolerance_);
  switch (kind_) {
    case Kind::Absolute:
      break;
    case Kind::Relative:
      out.put_raw(" (relative)");
      break;
    case Kind::Ulps:
      out.put_raw(" ULPs");
      break;
  }
  out.put_raw(" of ");
  show(out, target_);
}

}  // namespace matchers

}  // namespace zolt::test
