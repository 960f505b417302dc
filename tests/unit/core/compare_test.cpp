// Conditions taken apart: which texts are one comparison, what ZOLT_CHECK
// and ZOLT_ASSERT then report, and that the conditions still mean what the
// language says.
#include <compare>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>

#include "isolated.hpp"

namespace zolt::test::compare_tests {

using isolated::report;
using isolated::run_isolated;

// Feeds condition texts to `detail::one_comparison`, which says whether a text has exactly one
// comparison at its top level and nothing there that binds more loosely. In `(a == b) == c` the
// first `==` is hidden by its parentheses, so one remains; `a < b < c` has two, so the answer is
// false.
ZOLT_TEST(a_condition_is_one_comparison_by_its_text) {
  struct Case {
    std::string_view text;
    bool one;
  };
  // An angle bracket can open template arguments or compare, and the rows hold both readings:
  // `std::numeric_limits<int>::max() > x` has one comparison after a closed list, while `x<y &&
  // y>z` must not be taken for a list that hides its `&&`.
  const Case cases[] = {
      {"a == b", true},
      {"a != b", true},
      {"a < b", true},
      {"a<b", true},
      {"a <= b", true},
      {"a > b", true},
      {"a >= b", true},
      {"a not_eq b", true},
      // What binds more tightly than a comparison is part of an operand.
      {"a + b * c == d << 2", true},
      {"!a == b", true},
      {"&a == p", true},
      {"*p == -x", true},
      {"p->x == 3", true},
      {"i++ == 3", true},
      {"(a == b) == c", true},
      // Brackets, literals and template arguments hide their contents.
      {"f(a, b) == g(c < d)", true},
      {"v[i < j] == 1", true},
      {"[&] { return a < b && c; }() == true", true},
      {"s == \"a < b && c\"", true},
      {"c == '<'", true},
      {"s == R\"x(a == b)\" && c)x\"", true},
      {"u8\"x\" == s", true},
      {"n == 1'000'000", true},
      {"x == 1e-5", true},
      {"static_cast<int>(x) == 3", true},
      {"std::vector<std::vector<int>>{} == v", true},
      {"std::numeric_limits<int>::max() > x", true},
      // Anything else is read whole.
      {"a", false},
      {"v.empty()", false},
      {"(a == b)", false},
      {"a == b && c", false},
      {"a == b || c", false},
      {"a == b and c", false},
      {"a or b == c", false},
      {"a < b < c", false},
      {"a == b == c", false},
      {"a & b", false},
      {"a == b & c", false},
      {"a == b bitand c", false},
      {"a ^ b == c", false},
      {"a | b == c", false},
      {"c ? a == b : d", false},
      {"a = b", false},
      {"a += b == c", false},
      {"a <<= b == c", false},
      {"a <=> b < 0", false},
      {"x<y && y>z", false},
      {"throw 1", false},
  };
  for (const Case& c : cases) {
    // The function is given a C string, and a `string_view` does not promise a terminating null,
    // so the text is copied into a string first.
    const std::string text(c.text);
    ZOLT_CHECK_EQ(detail::one_comparison(text.c_str()), c.one, c.text);
  }
}

// A non-const reference cannot bind to a bit-field, so conditions on these members compile only if
// the macros take their operands in another way. Three bits hold 0 to 7.
struct Flags {
  unsigned mode : 3;
  bool on : 1;
};

using Case = isolated::ReportCase;
using isolated::check_reports;

// The text before `failed` is the condition as spelled, while left and right are the evaluated
// operands: `1 + 1 == 3` reports 2 and 3. An empty expectation means the body must pass. Bodies
// are plain function pointers, so the lambdas capture nothing and declare their own values.
ZOLT_TEST(one_comparison_shows_both_values) {
  const Case cases[] = {
      {"equal", [] { ZOLT_CHECK(1 + 1 == 2); }, ""},
      {"==", [] { ZOLT_CHECK(1 + 1 == 3); },
       "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3"},
      {"!=", [] { ZOLT_ASSERT(2 != 2); },
       "assertion `2 != 2` failed\n  left: 2\n right: 2"},
      {"<", [] { ZOLT_CHECK(3 < 2, "ordered"); },
       "assertion `3 < 2` failed: ordered\n  left: 3\n right: 2"},
      {"<=", [] { ZOLT_ASSERT(3 <= 2); },
       "assertion `3 <= 2` failed\n  left: 3\n right: 2"},
      {">", [] { ZOLT_CHECK(2 > 3); },
       "assertion `2 > 3` failed\n  left: 2\n right: 3"},
      {">=", [] { ZOLT_ASSERT(1 >= 2); },
       "assertion `1 >= 2` failed\n  left: 1\n right: 2"},
      // clang-format off
      {"as written",
       [] {
         // The report quotes the source, so adding spaces around `==` in the check would break the
         // expected text.
         const std::vector<int> v{3, 1};
         ZOLT_CHECK(v==std::vector<int>{1});
       },
       "assertion `v==std::vector<int>{1}` failed\n"
       "  left: {3, 1}\n right: {1}"},
      // clang-format on
      {"texts get a diff",
       [] { ZOLT_CHECK(std::string("a\nb") == std::string("a\nc")); },
       "assertion `std::string(\"a\\nb\") == std::string(\"a\\nc\")` failed\n"
       "  left: \"a\\nb\"\n right: \"a\\nc\"\n"
       "  diff:\n    a\n  - b\n  + c"},
      {"the false form", [] { ZOLT_CHECK_FALSE(2 == 2); },
       "assertion `!(2 == 2)` failed\n  left: 2\n right: 2"},
      {"the false form holds", [] { ZOLT_ASSERT_FALSE(1 == 2); }, ""},
      {"a bit-field",
       [] {
         const Flags f{5, true};
         ZOLT_CHECK(f.mode == 4u);
       },
       "assertion `f.mode == 4u` failed\n  left: 5\n right: 4"},
      {"an ordering with 0", [] { ZOLT_CHECK((1 <=> 2) > 0); },
       "assertion `(1 <=> 2) > 0` failed\n  left: less\n right: 0"},
      {"a partial ordering",
       [] {
         // NaN compares as unordered, which makes `!= 0` true and `== 0` false. Only the second
         // check fails, so the report is that of a single failure.
         const double nan = std::numeric_limits<double>::quiet_NaN();
         ZOLT_CHECK((nan <=> 1.0) != 0);
         ZOLT_CHECK((nan <=> 1.0) == 0);
       },
       "assertion `(nan <=> 1.0) == 0` failed\n"
       "  left: unordered\n right: 0"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// These conditions are read whole, so the report has the text and any message but no operand
// values.
ZOLT_TEST(other_conditions_keep_the_plain_report) {
  const Case cases[] = {
      {"a value", [] { ZOLT_CHECK(std::string().size()); },
       "assertion failed: std::string().size()"},
      {"&&", [] { ZOLT_CHECK(1 == 1 && 2 == 3); },
       "assertion failed: 1 == 1 && 2 == 3"},
      {"||", [] { ZOLT_ASSERT(1 == 2 || 2 == 3, "either"); },
       "assertion failed: 1 == 2 || 2 == 3: either"},
      {"in parentheses", [] { ZOLT_CHECK((1 == 2)); },
       "assertion failed: (1 == 2)"},
      {"bitwise", [] { ZOLT_CHECK(6 & 1); }, "assertion failed: 6 & 1"},
      {"?:", [] { ZOLT_CHECK(1 < 2 ? false : true); },
       "assertion failed: 1 < 2 ? false : true"},
      {"the false form", [] { ZOLT_ASSERT_FALSE(std::string("x").size()); },
       "assertion failed: !(std::string(\"x\").size())"},
      {"bit-fields",
       [] {
         // `on` must be true here: `&&` then goes on to `mode`, whose 0 makes the condition fail.
         const Flags f{0, true};
         ZOLT_CHECK(f.on && f.mode);
       },
       "assertion failed: f.on && f.mode"},
      {"convertible only in a condition",
       [] {
         // The conversion of `unique_ptr` to bool is explicit, so it works where the language
         // tests a condition but not where a bool parameter is initialised.
         const std::unique_ptr<int> none;
         ZOLT_CHECK(none);
       },
       "assertion failed: none"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// The semantics of ZOLT_CHECK_EQ and its kin, whatever the types.
ZOLT_TEST(comparisons_mean_what_the_comparison_forms_mean) {
  // Signed and unsigned operands compare by mathematical value. The built-in `-1 < 2u` turns -1
  // into the largest unsigned value and is false; here it must hold. Likewise the largest `size_t`
  // must differ from -1, though the built-in operator calls them equal.
  const Case cases[] = {
      {"a size against an int",
       [] { ZOLT_ASSERT(std::vector<int>(3).size() == 3); }, ""},
      {"-1 is no size", [] { ZOLT_ASSERT(std::size_t{0} - 1 != -1); }, ""},
      {"negative below unsigned", [] { ZOLT_ASSERT(-1 < 2u); }, ""},
      {"C strings as text",
       [] {
         // The string keeps its own storage, so the two addresses differ and only a comparison of
         // the characters can pass.
         const char* a = "abc";
         const std::string b = "abc";
         ZOLT_ASSERT(a == b.c_str());
       },
       ""},
      {"a null C string is no text",
       [] {
         // A null pointer must be told apart from an empty text without being read.
         const char* none = nullptr;
         ZOLT_ASSERT(none == "");
       },
       "assertion `none == \"\"` failed\n  left: nullptr\n right: \"\""},
      {"a pointer with 0 and NULL",
       [] {
         // Only a literal 0 converts to a null pointer; passed on as an int it no longer compares
         // with one. The last condition starts with `!`, so it is not split and keeps the
         // language's own meaning.
         const int* p = nullptr;
         ZOLT_ASSERT(p == 0);
         ZOLT_ASSERT(p == NULL);
         ZOLT_ASSERT(!(p != 0));
       },
       ""},
      {"an optional with nullopt",
       [] {
         const std::optional<int> o = 3;
         ZOLT_CHECK(o == std::nullopt);
       },
       "assertion `o == std::nullopt` failed\n  left: 3\n right: nullopt"},
      {"an ordering of its own",
       [] {
         const auto order = std::make_pair(1, 2) <=> std::make_pair(1, 3);
         ZOLT_ASSERT(order < 0);
       },
       ""},
  };
  check_reports(std::begin(cases), std::end(cases));
}

ZOLT_TEST(operands_are_evaluated_once) {
  // The expected numbers count the calls: 1, then 2 + 3 = 5 in either order, then 4, which is not
  // above 5. An operand evaluated again, say to print it, would shift the later values and the
  // total of 4.
  int calls = 0;
  auto next = [&] { return ++calls; };
  ZOLT_ASSERT(next() == 1);
  ZOLT_ASSERT(next() + next() == 5);
  ZOLT_ASSERT_FALSE(next() > 5);
  ZOLT_CHECK_EQ(calls, 4);
  // && and || still stop early.
  const int* none = nullptr;
  // The right-hand sides dereference a null pointer, so they must not be evaluated.
  ZOLT_CHECK(none == nullptr || *none == 1);
  ZOLT_CHECK_FALSE(none != nullptr && *none == 1);
}

}  // namespace zolt::test::compare_tests
