#include "core/registry.hpp"

#include <zolt/test.hpp>

#include <string>

#include "zolt/test/main.hpp"

namespace zolt::test::registry_tests {

ZOLT_TEST(names_come_from_the_enclosing_namespaces) {
  struct Case {
    const char* scope;
    const char* name;
    const char* full;
  };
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
  std::string_view previous;
  for (const TestDescAndFn* t : registered_tests()) {
    const std::string_view name = t->desc.name.as_slice();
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
  ZOLT_ASSERT(found != nullptr);
  ZOLT_ASSERT(anonymous != nullptr);
  ZOLT_ASSERT_EQ(found->desc.source_path, "tests/unit/core/registry_test.cpp");
  ZOLT_ASSERT_EQ(found->desc.start_line, 37u);
  ZOLT_ASSERT_EQ(found->desc.start_col, 1u);
  ZOLT_ASSERT(found->desc.test_type == TestType::Unit);
}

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
    ZOLT_ASSERT(t->desc.test_type == TestType::Integration);
    return;
  }
  panic("attributes_combine is not registered");
}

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
      ZOLT_ASSERT_EQ(t->desc.start_line, 91u);
    }
  }
  ZOLT_ASSERT_EQ(seen, 2);
}

}  // namespace zolt::test::registry_tests
