/*
 * Checks matchers from both sides: that fitting values pass, and that a failure's report has the
 * exact wording expected. Two tables of cases go through `check_reports`, which runs each body
 * apart and compares its report; an empty one stands for a pass. A failing report gives the value,
 * what was expected and, for some matchers, the reason. The last two tests leave the tables: one
 * looks at the end of a long report, the other at the exception for a malformed pattern.
 */
#include <cmath>
#include <forward_list>
#include <limits>
#include <list>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/matchers.hpp>

#include "isolated.hpp"

namespace zolt::test::matchers_tests {

using namespace zolt::test::matchers;
using isolated::report;
using isolated::run_isolated;

using Case = isolated::ReportCase;
using isolated::check_reports;

// At namespace scope, so that the captureless lambdas in the tables can use it. Its name is quoted
// in expected reports, so a rename must change those too.
const std::vector<int> ONE_TWO_THREE{1, 2, 3};
// The second name differs from the "B" that a case below asks for, which puts the mismatch at
// element #1.
const std::vector<std::string> NAMES{"A", "C"};

// The tolerance cases sit close to their limits. In doubles, 0.1 + 0.2 is 0.30000000000000004, the
// next value above 0.3, so one ULP is just enough. The float case is one step in float but 2^29
// steps in double, so the distance has to be counted in the type of the value.
ZOLT_TEST(matching_values_pass) {
  const Case cases[] = {
      {"starts",
       [] { ZOLT_ASSERT_THAT(std::string("abc"), starts_with("ab")); }, ""},
      {"ends", [] { ZOLT_ASSERT_THAT("abc", ends_with("bc")); }, ""},
      {"contains text",
       [] {
         // On text, `contains` takes a piece of text as well as a single character.
         ZOLT_ASSERT_THAT(std::string_view("abc"), contains("b"));
         ZOLT_ASSERT_THAT("abc", contains('c'));
       },
       ""},
      {"whole regex", [] { ZOLT_ASSERT_THAT("aab", matches_regex("a+b")); },
       ""},
      {"regex within", [] { ZOLT_ASSERT_THAT("xaab", contains_regex("a+b")); },
       ""},
      {"a std::regex",
       [] { ZOLT_ASSERT_THAT("aab", matches_regex(std::regex("a+b"))); }, ""},
      {"elements",
       [] { ZOLT_ASSERT_THAT(ONE_TWO_THREE, elements_are(1, gt(1), 3u)); }, ""},
      {"elements of an array",
       [] {
         // The array has to arrive as an array, since a decayed pointer would have lost the length
         // of 2. Its C strings match by their characters, also against a `std::string`.
         const char* words[] = {"x", "y"};
         ZOLT_ASSERT_THAT(words, elements_are("x", std::string("y")));
       },
       ""},
      {"in any order",
       [] {
         // In the second assertion `ge(1)` fits both 5 and 1, but the matcher 5 fits only 5.
         // Taking the first fit would give 5 to `ge(1)` and leave 1 unmatched.
         ZOLT_ASSERT_THAT(ONE_TWO_THREE, unordered_elements_are(3, 1, 2));
         // The first matcher fits either element: the pairing finds the
         // one way that works.
         ZOLT_ASSERT_THAT((std::vector<int>{5, 1}),
                          unordered_elements_are(ge(1), 5));
       },
       ""},
      {"contains", [] { ZOLT_ASSERT_THAT(ONE_TWO_THREE, contains(ge(3))); },
       ""},
      {"each",
       [] {
         // The extra parentheses keep the comma in the braces from splitting the macro's argument
         // in two.
         ZOLT_ASSERT_THAT((std::set<int>{4, 5}), each(gt(3)));
       },
       ""},
      {"size", [] { ZOLT_ASSERT_THAT(std::forward_list<int>{1}, size_is(1)); },
       ""},
      {"size of a map",
       [] {
         // `size_is` takes a matcher as well as a number; here the size 1 is tested against
         // `lt(2)`. The `forward_list` case above has no `size()` member, so its elements must be
         // counted.
         ZOLT_ASSERT_THAT((std::map<int, int>{{1, 2}}), size_is(lt(2)));
       },
       ""},
      {"empty", [] { ZOLT_ASSERT_THAT(std::list<int>{}, is_empty()); }, ""},
      {"absolute", [] { ZOLT_ASSERT_THAT(0.1 + 0.2, within_abs(0.3, 1e-12)); },
       ""},
      {"relative", [] { ZOLT_ASSERT_THAT(101.0, within_rel(100, 0.01)); }, ""},
      {"ULPs", [] { ZOLT_ASSERT_THAT(0.1 + 0.2, within_ulps(0.3, 1)); }, ""},
      {"float ULPs",
       [] { ZOLT_ASSERT_THAT(std::nextafter(1.0f, 2.0f), within_ulps(1, 1)); },
       ""},
      {"infinities",
       [] {
         // Infinity minus infinity is NaN, which is within no tolerance, so equal values have to
         // be accepted without relying on their difference.
         const double inf = std::numeric_limits<double>::infinity();
         ZOLT_ASSERT_THAT(inf, within_rel(inf, 0));
       },
       ""},
      {"all of",
       [] { ZOLT_ASSERT_THAT("abc", all_of(starts_with("a"), "abc")); }, ""},
      {"any of", [] { ZOLT_ASSERT_THAT(3, any_of(1, 2, 3)); }, ""},
      {"not", [] { ZOLT_ASSERT_THAT("abc", not_(contains("x"))); }, ""},
      {"a value", [] { ZOLT_ASSERT_THAT(2, 2); }, ""},
      {"a matcher kept",
       [] {
         // The matcher outlives the expression that made it, so it must not refer to the temporary
         // `gt(0)`. It is then used on int and long elements, so its element type cannot be fixed
         // when it is made.
         const auto positive = each(gt(0));
         ZOLT_ASSERT_THAT(ONE_TWO_THREE, positive);
         ZOLT_ASSERT_THAT(std::vector<long>{7}, positive);
       },
       ""},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// Elements are numbered from 0 and several reasons are joined with semicolons. A negated matcher
// is described by negating its parts: `not_(any_of(2, 3))` reads "is not 2 and is not 3", while
// the reason for a failing element states what did hold, "2 is 2 or is 3".
ZOLT_TEST(a_failure_says_which_part_failed) {
  const Case cases[] = {
      {"a text", [] { ZOLT_CHECK_THAT(std::string("abc"), starts_with("x")); },
       "assertion `std::string(\"abc\")` matches `starts_with(\"x\")` failed\n"
       " value: \"abc\"\nexpect: starts with \"x\""},
      {"an element", [] { ZOLT_CHECK_THAT(NAMES, elements_are("A", "B")); },
       "assertion `NAMES` matches `elements_are(\"A\", \"B\")` failed\n"
       " value: {\"A\", \"C\"}\nexpect: elements are {\"A\", \"B\"}\n"
       "   why: element #1: \"C\" is not \"B\""},
      {"elements and their matchers",
       [] { ZOLT_ASSERT_THAT(ONE_TWO_THREE, elements_are(lt(1), 2, ne(3))); },
       "assertion `ONE_TWO_THREE` matches `elements_are(lt(1), 2, ne(3))` "
       "failed\n value: {1, 2, 3}\n"
       "expect: elements are {is less than 1, 2, is not 3}\n"
       "   why: element #0: 1 is not less than 1; element #2: 3 is 3"},
      {"a size", [] { ZOLT_CHECK_THAT(NAMES, elements_are("A")); },
       "assertion `NAMES` matches `elements_are(\"A\")` failed\n"
       " value: {\"A\", \"C\"}\nexpect: elements are {\"A\"}\n"
       "   why: has 2 elements, not 1"},
      {"in any order",
       [] {
         // 2 and 1 find their elements. That leaves the matcher 3 without an element and the 4 at
         // index 2 without a matcher, and the report names both leftovers.
         ZOLT_CHECK_THAT((std::vector<int>{1, 2, 4}),
                         unordered_elements_are(2, 3, 1));
       },
       "assertion `(std::vector<int>{1, 2, 4})` matches "
       "`unordered_elements_are(2, 3, 1)` failed\n"
       " value: {1, 2, 4}\nexpect: elements are in any order {2, 3, 1}\n"
       "   why: no element is 3; element #2: 4 is not expected"},
      {"contains", [] { ZOLT_CHECK_THAT(ONE_TWO_THREE, contains(gt(3))); },
       "assertion `ONE_TWO_THREE` matches `contains(gt(3))` failed\n"
       " value: {1, 2, 3}\nexpect: contains an element that is greater "
       "than 3\n   why: no element is greater than 3"},
      {"contains text", [] { ZOLT_CHECK_THAT("abc", contains("x")); },
       "assertion `\"abc\"` matches `contains(\"x\")` failed\n"
       " value: \"abc\"\nexpect: contains \"x\""},
      {"each",
       [] {
         // The search goes on after the first failure, so -1 and 0 are both reported; 0 fails
         // because `gt` is strict.
         ZOLT_CHECK_THAT((std::vector<int>{1, -1, 0}), each(gt(0)));
       },
       "assertion `(std::vector<int>{1, -1, 0})` matches `each(gt(0))` "
       "failed\n value: {1, -1, 0}\nexpect: each element is greater than 0\n"
       "   why: element #1: -1 is not greater than 0; "
       "element #2: 0 is not greater than 0"},
      {"size", [] { ZOLT_CHECK_THAT(ONE_TWO_THREE, size_is(2)); },
       "assertion `ONE_TWO_THREE` matches `size_is(2)` failed\n"
       " value: {1, 2, 3}\nexpect: size is 2\n   why: size 3 is not 2"},
      {"empty", [] { ZOLT_CHECK_THAT(std::string("x"), is_empty()); },
       "assertion `std::string(\"x\")` matches `is_empty()` failed\n"
       " value: \"x\"\nexpect: is empty"},
      {"nested",
       [] {
         // Reasons nest: the inner list's "element #1: 3 is not 2" follows the outer "element #0".
         // The empty second vector fails with size 0.
         const std::vector<std::vector<int>> v{{1, 3}, {}};
         ZOLT_CHECK_THAT(v, elements_are(elements_are(1, 2), size_is(1)));
       },
       "assertion `v` matches `elements_are(elements_are(1, 2), size_is(1))` "
       "failed\n value: {{1, 3}, {}}\n"
       "expect: elements are {elements are {1, 2}, size is 1}\n"
       "   why: element #0: element #1: 3 is not 2; "
       "element #1: size 0 is not 1"},
      {"all of",
       [] { ZOLT_CHECK_THAT("abc", all_of(starts_with("a"), ends_with("z"))); },
       "assertion `\"abc\"` matches `all_of(starts_with(\"a\"), "
       "ends_with(\"z\"))` failed\n value: \"abc\"\n"
       "expect: starts with \"a\" and ends with \"z\"\n"
       "   why: \"abc\" does not end with \"z\""},
      {"any of", [] { ZOLT_CHECK_THAT(4, any_of(1, gt(5))); },
       "assertion `4` matches `any_of(1, gt(5))` failed\n"
       " value: 4\nexpect: is 1 or is greater than 5"},
      {"not of any",
       [] { ZOLT_CHECK_THAT(ONE_TWO_THREE, each(not_(any_of(2, 3)))); },
       "assertion `ONE_TWO_THREE` matches `each(not_(any_of(2, 3)))` failed\n"
       " value: {1, 2, 3}\nexpect: each element is not 2 and is not 3\n"
       "   why: element #1: 2 is 2 or is 3; element #2: 3 is 2 or is 3"},
      {"a regular expression",
       [] { ZOLT_CHECK_THAT("ab", matches_regex("a")); },
       "assertion `\"ab\"` matches `matches_regex(\"a\")` failed\n"
       " value: \"ab\"\nexpect: matches the regular expression \"a\""},
      {"absolute", [] { ZOLT_CHECK_THAT(0.5, within_abs(0.25, 0.125)); },
       "assertion `0.5` matches `within_abs(0.25, 0.125)` failed\n"
       " value: 0.5\nexpect: is within 0.125 of 0.25"},
      {"relative", [] { ZOLT_CHECK_THAT(103, within_rel(100, 0.02)); },
       "assertion `103` matches `within_rel(100, 0.02)` failed\n"
       " value: 103\nexpect: is within 0.02 (relative) of 100"},
      {"ULPs", [] { ZOLT_CHECK_THAT(0.1 + 0.2, within_ulps(0.3, 0)); },
       "assertion `0.1 + 0.2` matches `within_ulps(0.3, 0)` failed\n"
       " value: 0.30000000000000004\nexpect: is within 0 ULPs of 0.3"},
      {"not a number",
       [] { ZOLT_CHECK_THAT(std::nan(""), within_abs(0, 1e300)); },
       "assertion `std::nan(\"\")` matches `within_abs(0, 1e300)` failed\n"
       " value: nan\nexpect: is within 1e+300 of 0"},
      {"a message",
       [] { ZOLT_CHECK_THAT(1, 2, "argument") << "streamed " << 3; },
       "assertion `1` matches `2` failed: argument, streamed 3\n"
       " value: 1\nexpect: is 2"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

ZOLT_TEST(notes_on_elements_stop_at_the_element_limit) {
  // All 40 zeros fail against 1. Notes appear for elements #0 to #31, which is 32 of them, and the
  // remaining 8 are only counted.
  const std::string text = report(
      run_isolated([] { ZOLT_CHECK_THAT(std::vector<int>(40, 0), each(1)); }));
  // The whole text is passed as the message, so a mismatch shows the report that was made.
  ZOLT_ASSERT(text.ends_with("element #31: 0 is not 1; ... (8 more)"), text);
}

ZOLT_TEST(an_invalid_regular_expression_says_which) {
  // The open group is rejected when the matcher is made, before there is a value to match. The
  // expected text ends after the colon, because the wording of regex errors differs between
  // standard libraries.
  ZOLT_ASSERT_THROWS(matches_regex("(a"), std::invalid_argument,
                     "invalid regular expression \"(a\": ");
}

}  // namespace zolt::test::matchers_tests
