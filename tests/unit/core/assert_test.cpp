/*
 * Runs small test bodies that fail, skip or panic, and compares what the assertion macros report
 * with the exact text expected. A body that is meant to fail goes through run_isolated, so its
 * failure comes back as a result for the outer test to examine instead of failing that test.
 * Tables of name, body and expected text go to check_reports, while the other tests take the
 * result apart with report, report_location or the fields of its end. Several tests also compare
 * line and column numbers, so the layout of their source lines is part of what they test.
 */
#include <atomic>
#include <bitset>
#include <cmath>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>
#include <vector>
#include <zolt/test.hpp>

#include "core/run_test.hpp"
#include "isolated.hpp"

namespace zolt::test::assert_tests {

using isolated::report;
using isolated::report_location;
using isolated::run_isolated;

// Has its own operator<<, found through its namespace, so a report shows it as that operator
// writes it: Point{1, 2} becomes "(1, 2)".
struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Point& p) {
  return os << '(' << p.x << ", " << p.y << ')';
}
// Deliberately has no operator<<, so a report falls back to its size and bytes. The expected "01
// 00 00 00" for the value 1 assumes a four-byte, little-endian int.
struct Opaque {
  int v;
  bool operator==(const Opaque&) const = default;
};
// Also without operator<<, but with a std::string inside, so its report gives the size alone.
// Adding an operator<< here or to Opaque would take away the case it exists for.
struct Named {
  std::string name;
  bool operator==(const Named&) const = default;
};
// A scoped enum does not convert to int by itself, so printing it tests a path of its own. Blue is
// the second enumerator but has the value 4, so the expected "4" can only be the underlying value
// and not a position.
enum class Colour { Red = 1, Blue = 4 };
struct Money {
  long cents;
  std::string currency;
  bool operator==(const Money&) const = default;
};

}  // namespace zolt::test::assert_tests

// A specialization must be declared in a namespace that encloses the template, which assert_tests
// does not, so that namespace is closed above and opened again below. It must also come before the
// first check that prints a Money, or the primary template would already be in use.
template <>
struct zolt::test::Printer<zolt::test::assert_tests::Money> {
  static void print(std::ostream& os,
                    const zolt::test::assert_tests::Money& m) {
    // 1250 cents give 1250 / 100 = 12 and 1250 % 100 = 50, so "12.50 " comes before the currency.
    os << m.cents / 100 << '.' << m.cents % 100 << ' ';
    // Going through print_value rather than << gives the currency the same quotes as any string in
    // a report: "EUR" with its quotation marks.
    zolt::test::print_value(os, m.currency);
  }
};

namespace zolt::test::assert_tests {

using Case = isolated::ReportCase;
using isolated::check_reports;

// Builds a location as reports write it, so here(12, 5) ends in "assert_test.cpp:12:5". The path
// is spelled out and must change if the file moves. Columns count from 1: a macro indented by four
// spaces starts at column 5.
std::string here(unsigned line, unsigned column) {
  return "tests/unit/core/assert_test.cpp:" + std::to_string(line) + ':' +
         std::to_string(column);
}

ZOLT_TEST(comparisons_show_both_values) {
  // The first line of a report quotes the operands as source text, and "left" and "right" give
  // their values: std::min(1, 2) stays as written above while its value shows as 1. A condition
  // that is not a comparison, such as empty(), has no operands to show and is quoted whole. ASSERT
  // and CHECK forms must word a failure identically.
  const Case cases[] = {
      {"equal", [] { ZOLT_ASSERT_EQ(1 + 1, 2); }, ""},
      {"not equal", [] { ZOLT_ASSERT_EQ(1 + 1, 3); },
       "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3"},
      {"message", [] { ZOLT_ASSERT_NE(2, 2, "must differ"); },
       "assertion `2 != 2` failed: must differ\n  left: 2\n right: 2"},
      {"less", [] { ZOLT_ASSERT_LT(3, 2); },
       "assertion `3 < 2` failed\n  left: 3\n right: 2"},
      {"less or equal holds", [] { ZOLT_ASSERT_LE(2, 2); }, ""},
      {"less or equal", [] { ZOLT_ASSERT_LE(3, 2); },
       "assertion `3 <= 2` failed\n  left: 3\n right: 2"},
      {"greater", [] { ZOLT_ASSERT_GT(2, 3); },
       "assertion `2 > 3` failed\n  left: 2\n right: 3"},
      {"greater or equal", [] { ZOLT_ASSERT_GE(1, 2, std::string("built")); },
       "assertion `1 >= 2` failed: built\n  left: 1\n right: 2"},
      {"check", [] { ZOLT_CHECK_EQ(1 + 1, 3); },
       "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3"},
      {"check not equal", [] { ZOLT_CHECK_NE(2, 2, "must differ"); },
       "assertion `2 != 2` failed: must differ\n  left: 2\n right: 2"},
      {"check less", [] { ZOLT_CHECK_LT(3, 2); },
       "assertion `3 < 2` failed\n  left: 3\n right: 2"},
      {"check less or equal", [] { ZOLT_CHECK_LE(3, 2); },
       "assertion `3 <= 2` failed\n  left: 3\n right: 2"},
      {"check greater", [] { ZOLT_CHECK_GT(2, 3); },
       "assertion `2 > 3` failed\n  left: 2\n right: 3"},
      {"check greater or equal", [] { ZOLT_CHECK_GE(1, 2); },
       "assertion `1 >= 2` failed\n  left: 1\n right: 2"},
      {"condition", [] { ZOLT_ASSERT(std::string("x").empty()); },
       "assertion failed: std::string(\"x\").empty()"},
      {"condition with a message", [] { ZOLT_CHECK(false, "two"); },
       "assertion failed: false: two"},
      {"expressions as written",
       [] { ZOLT_ASSERT_EQ(std::min(1, 2), std::max(0, 2)); },
       "assertion `std::min(1, 2) == std::max(0, 2)` failed\n"
       "  left: 1\n right: 2"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// With the built-in operators -1 would turn into the largest unsigned value, so -1 < 2u would be
// false, ~0u != -1 false and -1 > 0u true. The table demands the mathematical answer in all three
// cases.
ZOLT_TEST(integers_compare_by_value_and_c_strings_as_text) {
  const Case cases[] = {
      {"size against int",
       [] { ZOLT_ASSERT_EQ(std::vector<int>(3).size(), 3); }, ""},
      {"negative below unsigned", [] { ZOLT_ASSERT_LT(-1, 2u); }, ""},
      {"negative is not all ones", [] { ZOLT_ASSERT_NE(~0u, -1); }, ""},
      {"negative against unsigned", [] { ZOLT_ASSERT_GT(-1, 0u); },
       "assertion `-1 > 0u` failed\n  left: -1\n right: 0"},
      {"integer against double", [] { ZOLT_ASSERT_LT(1, 1.5); }, ""},
      {"text of two pointers",
       [] {
         // The pointer and the array have different addresses, so this passes only if the
         // characters are compared.
         const char* a = "abc";
         char b[] = "abc";
         ZOLT_ASSERT_EQ(a, b);
       },
       ""},
      {"C string against string",
       [] { ZOLT_ASSERT_EQ("abc", std::string("abc")); }, ""},
      {"string view against C string",
       [] { ZOLT_ASSERT_EQ(std::string_view("abc"), "abc"); }, ""},
      {"order of texts", [] { ZOLT_ASSERT_LT("abc", "abd"); }, ""},
      {"char array without a NUL",
       [] {
         // There is no terminator after the third character, so the comparison has to stop at the
         // array's extent. Reading on as for a C string would run past the end.
         const char raw[3] = {'a', 'b', 'c'};
         ZOLT_ASSERT_EQ(raw, "abc");
       },
       ""},
      {"null differs from empty",
       [] {
         // A null pointer must be neither dereferenced nor taken for an empty text, and the report
         // has to tell the two apart: nullptr on one side, a pair of quotes on the other.
         const char* none = nullptr;
         ZOLT_ASSERT_EQ(none, "");
       },
       "assertion `none == \"\"` failed\n  left: nullptr\n right: \"\""},
      {"different texts",
       [] {
         const char* a = "ab";
         ZOLT_ASSERT_EQ(a, std::string("ac"));
       },
       "assertion `a == std::string(\"ac\")` failed\n"
       "  left: \"ab\"\n right: \"ac\""},
  };
  check_reports(std::begin(cases), std::end(cases));
}

ZOLT_TEST(values_print_readably) {
  // Each body must fail, since a check that holds prints no values. Only the left value is
  // compared, which leaves the right one free to be whatever makes the check fail.
  struct ValueCase {
    void (*body)();
    std::string_view left;
  };
  // A std::string's size is the C++ library's.
  const std::string named =
      "<" + std::to_string(sizeof(Named)) + "-byte value without operator<<>";
  // The bodies are stored as plain function pointers, so the lambdas can capture nothing and
  // declare their own locals. Long sequences are cut: of 40 elements 32 are printed and the rest
  // counted as "(8 more)". In the string cases a valid UTF-8 sequence is kept as it is, while the
  // stray byte 0xff is escaped.
  const ValueCase cases[] = {
      {[] { ZOLT_CHECK_EQ(-3, 0); }, "-3"},
      {[] { ZOLT_CHECK_EQ(7u, 0u); }, "7"},
      {[] { ZOLT_CHECK_EQ(static_cast<unsigned char>(200), 0); }, "200"},
      {[] { ZOLT_CHECK_EQ('x', 'y'); }, "'x'"},
      {[] { ZOLT_CHECK_EQ('\n', 'y'); }, "'\\n'"},
      {[] { ZOLT_CHECK_EQ('\'', 'y'); }, "'\\''"},
      {[] { ZOLT_CHECK_EQ(true, false); }, "true"},
      {[] { ZOLT_CHECK_EQ(0.1, 0.2); }, "0.1"},
      {[] { ZOLT_CHECK_EQ(0.1f, 0.2f); }, "0.1"},
      {[] { ZOLT_CHECK_EQ(1e100, 0.0); }, "1e+100"},
      {[] { ZOLT_CHECK_EQ(std::numeric_limits<double>::quiet_NaN(), 0.0); },
       "nan"},
      {[] { ZOLT_CHECK_EQ(Colour::Blue, Colour::Red); }, "4"},
      {[] {
         const char* none = nullptr;
         ZOLT_CHECK_EQ(none, "x");
       },
       "nullptr"},
      {[] { ZOLT_CHECK_EQ(std::string("a\t\"b\"\x01"), ""); },
       "\"a\\t\\\"b\\\"\\u{1}\""},
      {[] { ZOLT_CHECK_EQ(std::string("\xff\xc3\xa9"), ""); },
       "\"\\xff\xc3\xa9\""},
      {[] { ZOLT_CHECK_EQ(std::optional<int>(), std::optional<int>(1)); },
       "nullopt"},
      {[] { ZOLT_CHECK_EQ(std::optional<std::string>("a"), std::nullopt); },
       "\"a\""},
      {[] { ZOLT_CHECK_NE(std::nullopt, std::optional<int>()); }, "nullopt"},
      {[] {
         // The extra parentheses are needed because the preprocessor splits macro arguments at
         // commas inside angle brackets and braces. Only round brackets protect them, which is why
         // the make_pair and make_tuple cases do without.
         ZOLT_CHECK_EQ((std::variant<int, std::string>("v")),
                       (std::variant<int, std::string>(1)));
       },
       "\"v\""},
      {[] { ZOLT_CHECK_EQ(std::make_pair(1, 'a'), std::make_pair(1, 'b')); },
       "(1, 'a')"},
      {[] {
         ZOLT_CHECK_EQ(std::make_tuple(1, std::string("s"), 2.5),
                       std::make_tuple(1, std::string("s"), 3.5));
       },
       "(1, \"s\", 2.5)"},
      {[] {
         ZOLT_CHECK_EQ((std::vector<int>{1, 2, 3}), std::vector<int>{});
       },
       "{1, 2, 3}"},
      {[] {
         ZOLT_CHECK_EQ((std::vector<std::vector<int>>{{1}, {}}),
                       std::vector<std::vector<int>>{});
       },
       "{{1}, {}}"},
      {[] {
         ZOLT_CHECK_EQ((std::map<std::string, int>{{"a", 1}, {"b", 2}}),
                       (std::map<std::string, int>{}));
       },
       "{\"a\": 1, \"b\": 2}"},
      {[] { ZOLT_CHECK_EQ(std::set<char>{'a'}, std::set<char>{}); }, "{'a'}"},
      {[] { ZOLT_CHECK_EQ(std::vector<int>(40, 0), std::vector<int>{}); },
       "{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
       "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ... (8 more)}"},
      {[] {
         ZOLT_CHECK_EQ((Point{1, 2}), (Point{3, 4}));
       },
       "(1, 2)"},
      {[] {
         ZOLT_CHECK_EQ((Money{1250, "EUR"}), (Money{0, ""}));
       },
       "12.50 \"EUR\""},
      {[] { ZOLT_CHECK_EQ(Opaque{1}, Opaque{2}); },
       "<4-byte value without operator<<: 01 00 00 00>"},
      // Without its bytes, which hold pointers.
      {[] { ZOLT_CHECK_EQ(Named{"a"}, Named{"b"}); }, named},
      // Smart pointers as the pointers they hold, whatever the C++ library.
      {[] { ZOLT_CHECK_EQ(std::unique_ptr<int>(), std::make_unique<int>()); },
       "nullptr"},
      {[] {
         ZOLT_CHECK_EQ(std::shared_ptr<int>(), std::make_shared<int>(1));
       },
       "nullptr"},
      {[] {
         ZOLT_CHECK_EQ(
             std::make_error_code(std::errc::no_such_file_or_directory),
             std::error_code());
       },
       "generic:2"},
      {[] { ZOLT_CHECK_EQ(std::bitset<4>(5), std::bitset<4>(0)); }, "0101"},
  };
  // Cuts out the text between the "left" label and the end of its line. This works because the
  // printed values hold no raw line break: the character '\n' is shown escaped.
  for (const ValueCase& c : cases) {
    const std::string text = report(run_isolated(c.body));
    const std::size_t at = text.find("\n  left: ");
    ZOLT_CHECK(at != std::string::npos, text);
    // The check above does not end the test, so the row has to be left here. Otherwise npos + 9
    // would wrap round to 8 and the next check would compare an unrelated piece of the report.
    if (at == std::string::npos) continue;
    // The label searched for is nine characters long, its leading line break included.
    const std::size_t start = at + 9;
    ZOLT_CHECK_EQ(text.substr(start, text.find('\n', start) - start), c.left);
  }
}

// The diff follows the two escaped values and prints real lines: shared lines are indented, "-"
// marks a line only the left text has and "+" one only the right has. Here "two" is replaced by
// "2", and "four" is added at the end.
ZOLT_TEST(two_multi_line_texts_show_a_line_diff) {
  const std::string text = report(run_isolated([] {
    ZOLT_ASSERT_EQ(std::string("one\ntwo\nthree"),
                   std::string("one\n2\nthree\nfour"));
  }));
  ZOLT_ASSERT_EQ(text,
                 "assertion `std::string(\"one\\ntwo\\nthree\") == "
                 "std::string(\"one\\n2\\nthree\\nfour\")` failed\n"
                 "  left: \"one\\ntwo\\nthree\"\n"
                 " right: \"one\\n2\\nthree\\nfour\"\n"
                 "  diff:\n"
                 "    one\n"
                 "  - two\n"
                 "  + 2\n"
                 "    three\n"
                 "  + four");
}

ZOLT_TEST(near_compares_within_a_tolerance) {
  // The bound is inclusive: |10 - 12| = 2 passes with a tolerance of 2. Equal infinities need the
  // equality itself to count, since infinity minus infinity is NaN and NaN <= 0.0 is false. For
  // the same reason NaN is not near anything, itself included, however wide the tolerance.
  const Case cases[] = {
      {"within", [] { ZOLT_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-12); }, ""},
      {"integers", [] { ZOLT_ASSERT_NEAR(10, 12, 2); }, ""},
      {"equal infinities",
       [] {
         ZOLT_CHECK_NEAR(std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(), 0.0);
       },
       ""},
      {"outside", [] { ZOLT_ASSERT_NEAR(1.0, 1.5, 0.25, "close"); },
       "assertion `|1.0 - 1.5| <= 0.25` failed: close\n"
       "  left: 1\n right: 1.5\n  diff: 0.5\n   tol: 0.25"},
      {"not a number",
       [] {
         const double nan = std::nan("");
         ZOLT_CHECK_NEAR(nan, nan, 1.0);
       },
       "assertion `|nan - nan| <= 1.0` failed\n"
       "  left: nan\n right: nan\n  diff: nan\n   tol: 1"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// The exception is an std::out_of_range, which derives from std::logic_error and so from
// std::exception. The tables use this chain to show that expecting a base type also matches.
[[noreturn]] void throw_range(const char* what) {
  throw std::out_of_range(what);
}
void no_op() {}

ZOLT_TEST(exceptions_are_expected_or_refused) {
  // The optional third argument is looked for inside what(), so "7" matches "index 7". An
  // exception of the wrong type is reported with its actual type, and with its text if it has one:
  // a thrown int shows only "threw: int". A panic is not treated as an exception, even where
  // std::exception is expected, and its own message becomes the report.
  const Case cases[] = {
      {"the type",
       [] { ZOLT_ASSERT_THROWS(throw_range("x"), std::out_of_range); }, ""},
      {"a base type",
       [] { ZOLT_ASSERT_THROWS(throw_range("x"), std::exception); }, ""},
      {"with its text",
       [] { ZOLT_CHECK_THROWS(throw_range("index 7"), std::logic_error, "7"); },
       ""},
      {"nothing", [] { ZOLT_ASSERT_NO_THROW(no_op()); }, ""},
      {"nothing was thrown",
       [] { ZOLT_ASSERT_THROWS(no_op(), std::out_of_range); },
       "assertion `no_op()` throws `std::out_of_range` failed\n"
       "  nothing was thrown"},
      {"another type",
       [] { ZOLT_CHECK_THROWS(throw_range("x"), std::invalid_argument); },
       "assertion `throw_range(\"x\")` throws `std::invalid_argument` failed\n"
       " threw: std::out_of_range\n  what: \"x\""},
      {"not an exception", [] { ZOLT_ASSERT_THROWS(throw 7, std::exception); },
       "assertion `throw 7` throws `std::exception` failed\n threw: int"},
      {"another text",
       [] { ZOLT_ASSERT_THROWS(throw_range("x"), std::out_of_range, "y"); },
       "assertion `throw_range(\"x\")` throws `std::out_of_range` containing "
       "\"y\" failed\n  what: \"x\""},
      {"something was thrown", [] { ZOLT_CHECK_NO_THROW(throw_range("z")); },
       "assertion `throw_range(\"z\")` throws nothing failed\n"
       " threw: std::out_of_range\n  what: \"z\""},
      {"a panic inside goes on",
       [] { ZOLT_ASSERT_THROWS(panic("inner"), std::exception); }, "inner"},
  };
  check_reports(std::begin(cases), std::end(cases));
  // A skip inside is no exception of the test's.
  const auto skipped =
      run_isolated([] { ZOLT_ASSERT_NO_THROW(skip("later")); });
  ZOLT_ASSERT_EQ(skipped.end.skip_reason, "later");
}

// Has no what(), so the check that names it must compile and match without asking for a text.
struct NotStd {};

ZOLT_TEST(exceptions_of_any_type_and_exact_messages) {
  // Unlike the text given to ZOLT_ASSERT_THROWS, the one given to the WITH forms must equal the
  // whole of what(): "7" is refused for "index 7". The type may be left out, but then a thrown int
  // still fails, because it has no message to compare. A wrong type fails even when the text
  // agrees.
  const Case cases[] = {
      {"any type", [] { ZOLT_ASSERT_THROWS(throw_range("x")); }, ""},
      {"any type, not a std::exception", [] { ZOLT_ASSERT_THROWS(throw 7); },
       ""},
      {"a type without what()",
       [] { ZOLT_ASSERT_THROWS(throw NotStd(), NotStd); }, ""},
      {"nothing thrown", [] { ZOLT_CHECK_THROWS(no_op()); },
       "assertion `no_op()` throws an exception failed\n  nothing was thrown"},
      {"a panic inside goes on", [] { ZOLT_CHECK_THROWS(panic("inner")); },
       "inner"},
      {"exactly",
       [] {
         ZOLT_ASSERT_THROWS_WITH(throw_range("index 7"), std::out_of_range,
                                 "index 7");
       },
       ""},
      {"exactly, of any std::exception",
       [] { ZOLT_ASSERT_THROWS_WITH(throw_range("index 7"), "index 7"); }, ""},
      {"a part is not enough",
       [] {
         ZOLT_CHECK_THROWS_WITH(throw_range("index 7"), std::logic_error, "7");
       },
       "assertion `throw_range(\"index 7\")` throws `std::logic_error` with "
       "message \"7\" failed\n  what: \"index 7\""},
      {"a part is not enough, of any type",
       [] { ZOLT_CHECK_THROWS_WITH(throw_range("index 7"), "index"); },
       "assertion `throw_range(\"index 7\")` throws an exception with message "
       "\"index\" failed\n  what: \"index 7\""},
      {"no what() to compare", [] { ZOLT_CHECK_THROWS_WITH(throw 7, "7"); },
       "assertion `throw 7` throws an exception with message \"7\" failed\n"
       " threw: int"},
      {"another type",
       [] {
         ZOLT_CHECK_THROWS_WITH(throw_range("x"), std::invalid_argument, "x");
       },
       "assertion `throw_range(\"x\")` throws `std::invalid_argument` with "
       "message \"x\" failed\n threw: std::out_of_range\n  what: \"x\""},
      {"nothing thrown, exactly",
       [] { ZOLT_ASSERT_THROWS_WITH(no_op(), std::exception, "x"); },
       "assertion `no_op()` throws `std::exception` failed\n"
       "  nothing was thrown"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

// Every form takes a streamed message, alone or after the argument.
ZOLT_TEST(messages_are_streamed_into_any_check) {
  // Streamed parts come after a message given as an argument, joined by a comma. Text and
  // characters are streamed without the quotes that reported values get, whereas vectors, enums
  // and nullptr look as they do in reports.
  const Case cases[] = {
      {"condition", [] { ZOLT_CHECK(false) << "row " << 3; },
       "assertion failed: false: row 3"},
      {"comparison", [] { ZOLT_ASSERT(1 == 2) << 'c' << std::string("d"); },
       "assertion `1 == 2` failed: cd\n  left: 1\n right: 2"},
      {"both", [] { ZOLT_CHECK_EQ(1, 2, "argument") << "streamed"; },
       "assertion `1 == 2` failed: argument, streamed\n  left: 1\n right: 2"},
      {"false", [] { ZOLT_ASSERT_FALSE(true) << std::string_view("sv"); },
       "assertion failed: !(true): sv"},
      {"near",
       [] { ZOLT_CHECK_NEAR(1.0, 2.0, 0.5) << 0.1 + 0.2 << ' ' << true; },
       "assertion `|1.0 - 2.0| <= 0.5` failed: 0.30000000000000004 true\n"
       "  left: 1\n right: 2\n  diff: 1\n   tol: 0.5"},
      {"values as reports show them",
       [] {
         ZOLT_CHECK(false) << std::vector<int>{1, 2} << ' ' << Point{1, 2}
                           << ' ' << Colour::Blue << ' ' << nullptr;
       },
       "assertion failed: false: {1, 2} (1, 2) 4 nullptr"},
      {"manipulators",
       [] {
         // Without a precision set, a double prints with just the digits that identify it, so 0.1
         // stays "0.1". Manipulators last for the rest of the message: after setprecision(3),
         // 3.14159 becomes "3.14".
         ZOLT_CHECK(false) << 0.1 << std::endl
                           << 0.2 << ' ' << std::hex << 255
                           << std::setprecision(3) << ' ' << 3.14159;
       },
       "assertion failed: false: 0.1\n0.2 ff 3.14"},
      {"throws", [] { ZOLT_ASSERT_THROWS(no_op(), std::exception) << "t"; },
       "assertion `no_op()` throws `std::exception` failed: t\n"
       "  nothing was thrown"},
      {"throws with", [] { ZOLT_ASSERT_THROWS_WITH(no_op(), "x") << "w"; },
       "assertion `no_op()` throws an exception failed: w\n"
       "  nothing was thrown"},
      {"no throw", [] { ZOLT_CHECK_NO_THROW(throw 1) << "n"; },
       "assertion `throw 1` throws nothing failed: n\n threw: int"},
  };
  check_reports(std::begin(cases), std::end(cases));
}

ZOLT_TEST(a_streamed_message_is_evaluated_only_on_failure) {
  // Each call to piece() adds one and streams the new count. Five checks hold and one fails, so
  // the count must be 1 and the report must end its first line with "1". A message built for a
  // passing check would raise both.
  static int built = 0;
  const auto piece = [] { return ++built; };
  const auto r = run_isolated([&] {
    ZOLT_CHECK(1 == 1) << piece();
    ZOLT_CHECK_EQ(1, 1) << piece();
    ZOLT_CHECK_THROWS(throw 1) << piece();
    ZOLT_CHECK_NO_THROW(no_op()) << piece();
    ZOLT_CHECK_FALSE(false) << piece();
    ZOLT_CHECK(1 == 2) << piece();
  });
  ZOLT_ASSERT_EQ(built, 1);
  ZOLT_ASSERT_EQ(report(r),
                 "assertion `1 == 2` failed: 1\n  left: 1\n right: 2");
}

// A message may itself run checks: they report on their own.
ZOLT_TEST(checks_inside_a_message_keep_to_themselves) {
  // The expected locations are offsets from this line, +2 for the inner check and +5 for the outer
  // one, so no line may be added or removed in between. The inner failure is listed first because
  // it happens while the outer check is still building its message.
  const unsigned line = __LINE__;
  const auto inner = [] {
    ZOLT_CHECK(2 == 3);
    return "inner";
  };
  const auto r = run_isolated([&] { ZOLT_CHECK(false) << inner(); });
  ZOLT_ASSERT_EQ(report(r),
                 "2 checks failed\n" + here(line + 2, 5) +
                     ": assertion `2 == 3` failed\n  left: 2\n right: 3\n" +
                     here(line + 5, 37) + ": assertion failed: false: inner");
}

ZOLT_TEST(info_shows_values_as_they_are_at_the_failure) {
  // Offsets +7 and +10 point at the two failing checks, so the lines from here to the last one
  // must keep their distance.
  const unsigned line = __LINE__;
  const auto r = run_isolated([] {
    int i = 0;
    std::string name = "ab";
    ZOLT_INFO(i, name);
    {
      ZOLT_INFO(std::string("tmp"), i * 2);
      ZOLT_CHECK(i < 0);
    }
    i = 5;
    ZOLT_CHECK(i < 0);
  });
  // The first failure shows i = 0 although i is 5 by the end, so values are turned into text when
  // a check fails, not when the report is put together. The second shows i = 5, so they are not
  // fixed at ZOLT_INFO either. Its inner scope has ended, and the "tmp" line is gone.
  ZOLT_ASSERT_EQ(report(r),
                 "2 checks failed\n" + here(line + 7, 7) +
                     ": assertion `i < 0` failed\n"
                     "  left: 0\n right: 0\n"
                     "  info: i = 0, name = \"ab\"\n"
                     "  info: std::string(\"tmp\") = \"tmp\", i * 2 = 0\n" +
                     here(line + 10, 5) +
                     ": assertion `i < 0` failed\n"
                     "  left: 5\n right: 0\n"
                     "  info: i = 5, name = \"ab\"");
  // panic() shows them too; a scope that ended does not.
  const auto p = run_isolated([] {
    { ZOLT_INFO(1); }
    ZOLT_INFO(2);
    panic("boom");
  });
  ZOLT_ASSERT_EQ(report(p), "boom\n  info: 2 = 2");
}

ZOLT_TEST(a_message_is_evaluated_only_on_failure) {
  // Covers the message passed as an argument, in the comparison, condition and near forms. Three
  // checks hold and the last one fails, so exactly one call is allowed.
  static int built = 0;
  const auto message = [] {
    ++built;
    return std::string("built");
  };
  const auto r = run_isolated([&] {
    ZOLT_ASSERT_EQ(1, 1, message());
    ZOLT_CHECK(true, message());
    ZOLT_CHECK_NEAR(1.0, 1.0, 0.1, message());
    ZOLT_CHECK(false, message());
  });
  ZOLT_ASSERT_EQ(built, 1);
  ZOLT_ASSERT_EQ(report(r), "assertion failed: false: built");
}

ZOLT_TEST(operands_are_evaluated_once) {
  // Each operand raises the counter, so the four calls yield 1, 2, 3 and 4. A macro that evaluated
  // an operand twice would leave more than 4 in the final comparison, even if its own check still
  // held.
  int calls = 0;
  auto next = [&] { return ++calls; };
  ZOLT_ASSERT_EQ(next(), 1);
  ZOLT_ASSERT_NE(next(), 1);
  ZOLT_CHECK_LT(next(), 4);
  ZOLT_ASSERT_NEAR(next(), 4, 0);
  ZOLT_ASSERT_EQ(calls, 4);
}

ZOLT_TEST(checks_go_on_and_report_together_in_order) {
  int reached = 0;
  // The two failing checks are expected 2 and 4 lines below this one, so the lines between must
  // not move.
  const unsigned line = __LINE__;
  const auto r = run_isolated([&reached] {
    ZOLT_CHECK_EQ(1, 2);
    ++reached;
    ZOLT_CHECK(false);
    ++reached;
  });
  // Both increments ran, which shows that a failed CHECK does not end the body. With more than one
  // failure the report starts with a count and gives each its location, while report_location
  // names the first.
  ZOLT_ASSERT_EQ(reached, 2);
  ZOLT_ASSERT(r.end.failed);
  ZOLT_ASSERT_EQ(report_location(r), here(line + 2, 5));
  ZOLT_ASSERT_EQ(report(r), "2 checks failed\n" + here(line + 2, 5) +
                                ": assertion `1 == 2` failed\n"
                                "  left: 1\n right: 2\n" +
                                here(line + 4, 5) +
                                ": assertion failed: false");
}

// Changes only the panic expectation of the standard description. The same description has to be
// used to run the body and to judge it.
TestDesc expecting(ShouldPanic sp) {
  TestDesc d = isolated::body_desc();
  d.should_panic = sp;
  return d;
}

// Checks and skips inside a test that expects a panic: a failed check fails
// it whatever its body did; a skip ignores it unless a check failed first.
ZOLT_TEST(checks_and_skips_meet_the_panic_expectation) {
  struct Row {
    const char* what;
    ShouldPanic expectation;
    void (*body)();
    TestResult expected;
  };
  const TestResult passed{TestResult::Passed{}};
  const TestResult failed{TestResult::Failed{}};
  const TestResult ignored{TestResult::Ignored{}};
  // The row expecting the text "assertion" guards against a mix-up: the failed check's report does
  // begin with that word, so matching the expectation against reports instead of panics would let
  // the test pass.
  const Row rows[] = {
      {"expected panic", ShouldPanic::yes(), [] { panic("boom"); }, passed},
      {"a check failed before the panic", ShouldPanic::yes(),
       [] {
         ZOLT_CHECK(false);
         panic("boom");
       },
       failed},
      {"a failed check is no panic", ShouldPanic::yes(),
       [] { ZOLT_CHECK(false); }, failed},
      {"a failed check is no panic with that text",
       ShouldPanic::containing("assertion"), [] { ZOLT_CHECK(false); }, failed},
      {"skip", ShouldPanic::yes(), [] { skip("not here"); }, ignored},
      {"skip in a plain test", ShouldPanic::no(), [] { skip("x"); }, ignored},
      {"skip after a failed check", ShouldPanic::no(),
       [] {
         ZOLT_CHECK(false);
         skip("x");
       },
       failed},
  };
  for (const Row& row : rows) {
    const TestDesc d = expecting(row.expectation);
    const auto r = run_isolated(row.body, d);
    ZOLT_CHECK(judge_body(d, r.end, std::nullopt, std::nullopt) == row.expected,
               row.what);
  }
}

ZOLT_TEST(threads_a_test_starts_count_for_it) {
  // A panic nobody claims fails the test, after the thread's own report.
  const auto unjoined =
      run_isolated([] { auto worker = spawn([] { ZOLT_ASSERT_EQ(1, 2); }); });
  ZOLT_ASSERT(unjoined.end.failed);
  // The first 25 characters are exactly the headline of the failure, "assertion `1 == 2` failed".
  ZOLT_ASSERT_EQ(report(unjoined).substr(0, 25), "assertion `1 == 2` failed");
  ZOLT_ASSERT(unjoined.output.ends_with(
      "a thread started with zolt::test::spawn panicked: assertion `1 == 2` "
      "failed\n"));
  // join() hands it to the caller.
  const auto joined = run_isolated([] {
    auto worker = spawn([] { ZOLT_ASSERT_EQ(1, 2); });
    // join() returns false for a thread that panicked. The caller has then dealt with the panic,
    // and the test ends with neither a failure nor a panic of its own.
    ZOLT_ASSERT(!worker.join());
  });
  ZOLT_ASSERT(!joined.end.failed && !joined.end.panic);
  // Checks on the thread are the test's, and so is a skip.
  const auto checked = run_isolated([] {
    // The 7 after the lambda is passed to it as n, so the check compares 7 with 8. Since a failed
    // CHECK does not end the thread, join() still returns true, and the failure is found on the
    // test's result.
    auto worker = spawn([](int n) { ZOLT_CHECK_GT(n, 8); }, 7);
    ZOLT_ASSERT(worker.join());
  });
  ZOLT_ASSERT(checked.end.failed);
  ZOLT_ASSERT_EQ(report(checked),
                 "assertion `n > 8` failed\n  left: 7\n right: 8");
  const auto skipped = run_isolated([] {
    auto worker = spawn([] { skip("from a thread"); });
    // A skip is not a panic, so join() returns true here as well, and the reason travels from the
    // worker to the test.
    ZOLT_ASSERT(worker.join());
  });
  ZOLT_ASSERT_EQ(skipped.end.skip_reason, "from a thread");
}

ZOLT_TEST(a_failing_test_lets_its_waiting_threads_go) {
  // Waiting for this worker while the failure unwinds would never end: it
  // waits for what the test does after the failed assertion.
  static std::atomic<bool> release{false};
  const auto r = run_isolated([] {
    auto worker = spawn([] { release.wait(false); });
    // Nothing has set the flag yet, so this fails and the line after it is never reached. The
    // worker is still blocked while the body unwinds.
    ZOLT_ASSERT(release.load());
    release = true;
  });
  // Lets the worker finish now that the body is over. The store comes before the notification
  // because a woken waiter reads the value again and would go back to sleep if it were still
  // false.
  release = true;
  release.notify_all();
  ZOLT_ASSERT(r.end.panic.has_value());
}

// The columns are the same under both compilers: where the macro's name (or
// the word `panic`) starts.
ZOLT_TEST(locations_name_the_start_of_the_call) {
  struct Row {
    void (*body)();
    unsigned line;
    unsigned column;
  };
  // A body on one line can use __LINE__ directly. In a body of several lines __LINE__ stands three
  // lines below the macro's name, hence the - 3, and the formatter is switched off where it would
  // join those lines. Columns follow the text: "panic" starts at 13, and the twelve characters of
  // "zolt::test::" move it to 25.
  const Row rows[] = {
      {[] { ZOLT_ASSERT_EQ(1 + 1, 3); }, __LINE__, 13},
      {[] {
         ZOLT_CHECK_EQ(1,  // the line of the name, not of the end
                       2);
       },
       __LINE__ - 3, 10},
      // clang-format off
      {[] {
         ZOLT_ASSERT(
             false);
       },
       __LINE__ - 3, 10},
      // clang-format on
      {[] { zolt::test::panic("here"); }, __LINE__, 25},
      {[] { panic(std::string("there")); }, __LINE__, 13},
      {[] { ZOLT_CHECK_THROWS(no_op(), std::exception); }, __LINE__, 13},
      {[] { ZOLT_ASSERT_NEAR(1, 3, 1); }, __LINE__, 13},
  };
  for (const Row& row : rows) {
    // CHECK rather than ASSERT, so one wrong location does not hide the results of the remaining
    // rows.
    ZOLT_CHECK_EQ(report_location(run_isolated(row.body)),
                  here(row.line, row.column));
  }
}

}  // namespace zolt::test::assert_tests
