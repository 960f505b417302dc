/*
 * Checks how declared tests become registry entries: the names derived from a scope string, the
 * place and attributes kept in a descriptor, and the names given to table and type cases. Several
 * tests are declared here as data for the others, which look them up through registered_tests(),
 * by whole name with find_test() or by prefix with names_from(). The expected start_line values
 * are the places of those declarations in this file, so adding or removing a line above one means
 * changing its number.
 */
#include "core/registry.hpp"

#include <zolt/test.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zolt/test/main.hpp"

namespace zolt::test::registry_tests {

ZOLT_TEST(names_come_from_the_enclosing_namespaces) {
  struct Case {
    const char* scope;
    const char* name;
    const char* full;
  };
  // The strings follow the two ways compilers print a signature: Clang writes `char *` and
  // `(anonymous namespace)`, GCC writes `char* ` and `{anonymous}`. Both must lead to the same
  // name, so an unnamed namespace drops out: `a::{anonymous}::b` with `p` gives `a::b::p`.
  const Case cases[] = {
      {"static const char* zolt_test_adds::scope()", "adds", "adds"},
      {"static const char *zolt_test_adds::scope()", "adds", "adds"},
      {"static const char* net::tests::zolt_test_parse::scope()", "parse",
       "net::tests::parse"},
      {"static const char *net::(anonymous namespace)::zolt_test_p::scope()",
       "p", "net::p"},
      {"static const char* {anonymous}::zolt_test_p::scope()", "p", "p"},
      {"static const char* a::{anonymous}::b::zolt_test_p::scope()", "p",
       "a::b::p"},
      // A namespace that itself looks like a test struct.
      {"static const char* zolt_test_p::zolt_test_p::scope()", "p",
       "zolt_test_p::p"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(test_name_from_scope(c.scope, c.name), c.full, c.scope);
  }
}

namespace nested::deeper {
ZOLT_TEST(registers_with_its_location) {}
}  // namespace nested::deeper

namespace {
ZOLT_TEST(anonymous_namespaces_add_nothing) {}
}  // namespace

ZOLT_TEST(declared_tests_are_registered_sorted_with_their_attributes) {
  const TestDescAndFn* found = nullptr;
  const TestDescAndFn* anonymous = nullptr;
  // Starts empty, which sorts before any name, so the first comparison holds.
  std::string_view previous;
  for (const TestDescAndFn* t : registered_tests()) {
    const std::string_view name = t->desc.name.as_slice();
    // `<=` lets two equal names pass; reporting those is the job of duplicate_names().
    ZOLT_ASSERT(previous <= name, "sorted by name");
    previous = name;
    if (name == "zolt::test::registry_tests::nested::deeper::"
                "registers_with_its_location") {
      found = t;
    }
    if (name ==
        "zolt::test::registry_tests::anonymous_namespaces_add_nothing") {
      anonymous = t;
    }
  }
  // Null means the loop met no such name. The assertion has to end the test here, because the
  // checks below dereference the pointer.
  ZOLT_ASSERT(found != nullptr);
  ZOLT_ASSERT(anonymous != nullptr);
  ZOLT_ASSERT_EQ(found->desc.source_path, "tests/unit/core/registry_test.cpp");
  ZOLT_ASSERT_EQ(found->desc.start_line, 40u);
  ZOLT_ASSERT_EQ(found->desc.start_col, 1u);
  ZOLT_ASSERT_EQ(found->desc.test_type, TestType::Unit);
}

// Declared to be inspected: two later tests look it up by name, one for its attributes and one for
// its place. The second depends on the call being spread over several lines.
ZOLT_TEST(attributes_combine,
          zolt::test::ignore("reason"), zolt::test::should_panic("x"),
          zolt::test::integration) {}

ZOLT_TEST(attributes_reach_the_descriptor) {
  for (const TestDescAndFn* t : registered_tests()) {
    if (t->desc.name.as_slice() !=
        "zolt::test::registry_tests::attributes_combine") {
      continue;
    }
    ZOLT_ASSERT(t->desc.ignore);
    ZOLT_ASSERT_EQ(*t->desc.ignore_message, "reason");
    ZOLT_ASSERT(t->desc.should_panic == ShouldPanic::containing("x"));
    ZOLT_ASSERT_EQ(t->desc.test_type, TestType::Integration);
    // This is the passing way out. Running off the end of the loop reaches the panic below, so a
    // lost registration can't pass unnoticed.
    return;
  }
  panic("attributes_combine is not registered");
}

// Both tests expand from one macro call and so share the same `__LINE__`; what they generate has
// to differ by more than the line.
#define STAMP_TWO(a, b) \
  ZOLT_TEST(a) {}       \
  ZOLT_TEST(b) {}
STAMP_TWO(stamped_one, stamped_two)

ZOLT_TEST(several_tests_may_share_a_line) {
  int seen = 0;
  for (const TestDescAndFn* t : registered_tests()) {
    const auto name = t->desc.name.as_slice();
    if (name.ends_with("::stamped_one") || name.ends_with("::stamped_two")) {
      ++seen;
      ZOLT_ASSERT_EQ(t->desc.start_line, 94u);
    }
  }
  ZOLT_ASSERT_EQ(seen, 2);
}

// Returns the entry whose full name matches exactly, or null when there is none, so callers assert
// on the pointer first.
const TestDescAndFn* find_test(std::string_view name) {
  for (const TestDescAndFn* t : registered_tests()) {
    if (t->desc.name.as_slice() == name) return t;
  }
  return nullptr;
}

// The names a declaration made: every registered name that starts with
// `prefix`, in order.
std::vector<std::string> names_from(std::string_view prefix) {
  std::vector<std::string> names;
  for (const TestDescAndFn* t : registered_tests()) {
    const std::string_view n = t->desc.name.as_slice();
    // Keeps what follows the prefix, such as `["12", 12]` for the table test `parses`. A new test
    // whose name merely begins with the same letters would turn up in the list too.
    if (n.starts_with(prefix)) names.emplace_back(n.substr(prefix.size()));
  }
  return names;
}

using Names = std::vector<std::string>;
constexpr std::string_view SCOPE = "zolt::test::registry_tests::";

const std::vector<std::pair<std::string, int>> PARSED = {{"12", 12},
                                                          {"-1", -1}};
ZOLT_TEST_CASES(parses, (const std::pair<std::string, int>& c), PARSED) {
  ZOLT_ASSERT_EQ(std::stoi(c.first), c.second);
}

// Gives a table a value type that can't be shown as text, which forces names by index.
struct Plain {
  int n;
};
const Plain PLAIN[] = {{1}, {2}, {3}};
ZOLT_TEST_CASES(unprintable, (const Plain& p), PLAIN,
                zolt::test::ignore("by index")) {
  ZOLT_ASSERT_GT(p.n, 0);
}

// The choice between label and index falls case by case: the first row becomes `["short"]`, the
// second `[1]`.
const std::vector<std::string> LONG_LABELS = {"short", std::string(41, 'x')};
ZOLT_TEST_CASES(long_label, (const std::string& s), LONG_LABELS) {
  ZOLT_ASSERT(!s.empty());
}

// 0 stands here twice, so names by value would collide as `[0]`, `[1]`, `[0]`. The expected `[2]`
// for the last row shows that the index is used instead.
const int TWINS[] = {0, 1, 0};
// Neither 0 nor 1 is below 0, so the body fails for each value, as should_panic expects.
ZOLT_TEST_CASES(twins, (int n), TWINS, zolt::test::should_panic("n")) {
  ZOLT_ASSERT_LT(n, 0);
}

// A table without rows registers nothing under this name.
ZOLT_TEST_CASES(empty_table, (int), std::vector<int>{}) {}

ZOLT_TEST(a_table_makes_one_test_per_case) {
  // The names come back sorted, not in table order: `-` sorts before `1`, so the second row is
  // listed first.
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "parses"),
                (Names{"[\"-1\", -1]", "[\"12\", 12]"}));
  // Without a printer, too long, or alike: by index.
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "unprintable"),
                (Names{"[0]", "[1]", "[2]"}));
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "long_label"),
                (Names{"[\"short\"]", "[1]"}));
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "twins"),
                (Names{"[0]", "[1]", "[2]"}));
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "empty_table"), Names{});
  // Each case carries the declaration's attributes and place.
  const TestDescAndFn* t = find_test(std::string(SCOPE) + "unprintable[2]");
  ZOLT_ASSERT(t != nullptr);
  ZOLT_CHECK(t->desc.ignore);
  ZOLT_CHECK_EQ(t->desc.ignore_message, "by index");
  ZOLT_CHECK_EQ(t->desc.start_line, 139u);
  ZOLT_CHECK_EQ(t->desc.start_col, 1u);
  const TestDescAndFn* twin = find_test(std::string(SCOPE) + "twins[1]");
  ZOLT_ASSERT(twin != nullptr);
  ZOLT_CHECK(twin->desc.should_panic == ShouldPanic::containing("n"));
}

// The preprocessor splits macro arguments at the commas inside std::map, yet the type has to come
// back whole, as a single name.
ZOLT_TEST_TYPES(sizes, T, char, std::map<int, std::pair<int, int>>,
                unsigned long) {
  ZOLT_ASSERT_GE(sizeof(T), 1u);
}

// With attributes after them the types go in parentheses, which keeps the two lists apart.
ZOLT_TEST_TYPES(ignored_types, T, (int, long), zolt::test::ignore("slow"),
                zolt::test::integration) {
  ZOLT_ASSERT_EQ(T(1), 1);
}

ZOLT_TEST(a_typed_body_makes_one_test_per_type) {
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "sizes"),
                (Names{"<char>", "<std::map<int, std::pair<int, int>>>",
                       "<unsigned long>"}));
  ZOLT_CHECK_EQ(names_from(std::string(SCOPE) + "ignored_types"),
                (Names{"<int>", "<long>"}));
  const TestDescAndFn* t =
      find_test(std::string(SCOPE) + "ignored_types<long>");
  ZOLT_ASSERT(t != nullptr);
  ZOLT_CHECK(t->desc.ignore);
  ZOLT_CHECK_EQ(t->desc.ignore_message, "slow");
  ZOLT_CHECK(t->desc.test_type == TestType::Integration);
}

ZOLT_TEST(a_declaration_over_several_lines_starts_at_its_name) {
  const TestDescAndFn* t =
      find_test(std::string(SCOPE) + "attributes_combine");
  ZOLT_ASSERT(t != nullptr);
  // end_line equals start_line although the call covers three lines. end_col therefore counts
  // along the joined text, up to 115 here.
  ZOLT_CHECK_EQ(t->desc.start_line, 72u);
  ZOLT_CHECK_EQ(t->desc.start_col, 1u);
  ZOLT_CHECK_EQ(t->desc.end_line, 72u);
  // As if the call were written on one line.
  ZOLT_CHECK_EQ(t->desc.end_col,
                std::string_view("ZOLT_TEST(attributes_combine, "
                                 "zolt::test::ignore(\"reason\"), "
                                 "zolt::test::should_panic(\"x\"), "
                                 "zolt::test::integration)")
                    .size());
}

ZOLT_TEST(two_tests_with_one_name_are_named_with_both_places) {
  // Builds an entry with just a name and a place; the function stays empty because none of these
  // entries is run.
  const auto desc = [](std::string_view name, std::string_view path,
                       std::size_t line) {
    TestDesc d;
    d.name = TestName::static_name(name);
    d.source_path = path;
    d.start_line = line;
    d.start_col = 1;
    return TestDescAndFn{d, TestFn{}};
  };
  const TestDescAndFn a = desc("a", "x.cpp", 3);
  const TestDescAndFn b1 = desc("b", "x.cpp", 9);
  const TestDescAndFn b2 = desc("b", "y.cpp", 4);
  const TestDescAndFn c = desc("c", "y.cpp", 5);
  // Name order puts the two `b` entries side by side. The message gives both in that order, with
  // path, start_line and start_col.
  const TestDescAndFn* sorted[] = {&a, &b1, &b2, &c};
  ZOLT_CHECK_EQ(duplicate_names(sorted),
                "error: two tests are named `b`: x.cpp:9:1 and y.cpp:4:1\n");
  const TestDescAndFn* unique[] = {&a, &b1, &c};
  ZOLT_CHECK_EQ(duplicate_names(unique), "");
}

ZOLT_TEST(names_apart_from_their_struct_come_from_its_namespaces) {
  // A name given as text, a fixture's test: the struct is named by a number.
  struct Case {
    const char* scope;
    const char* ident;
    const char* name;
    const char* full;
  };
  // The struct named by `ident` marks where the namespaces end, and `name` is put after them. A
  // name that begins with `::` is joined without doubling the separator: `db` and
  // `::other::Db::starts_empty` give `db::other::Db::starts_empty`.
  const Case cases[] = {
      {"static const char* net::zolt_test_zolt_case_3::scope()",
       "zolt_case_3", "parses a --flag", "net::parses a --flag"},
      {"static const char *db::(anonymous namespace)::"
       "zolt_test_zolt_fixture_test_7::scope()",
       "zolt_fixture_test_7", "Db::starts_empty", "db::Db::starts_empty"},
      {"static const char* db::zolt_test_zolt_fixture_test_7::scope()",
       "zolt_fixture_test_7", "::other::Db::starts_empty",
       "db::other::Db::starts_empty"},
      {"static const char* zolt_test_zolt_case_1::scope()", "zolt_case_1",
       "a b", "a b"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(test_name_from_scope(c.scope, c.name, c.ident), c.full,
                   c.scope);
  }
}

}  // namespace zolt::test::registry_tests
