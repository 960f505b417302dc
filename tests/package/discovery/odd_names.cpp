// Tests made at run time, named with the characters that CMake lists,
// bracket arguments, regular expressions, shells and JSON each treat
// specially, for zolttest_discover_tests. Variables the test runner sets
// add or drop tests, so that a run shows which environment it had:
//   ODD_DROP_VANISHING  drops `vanishes` (its discovered test then selects
//                       nothing)
//   ODD_EMULATED        adds `emulated::only` (set by the emulator)
//   ODD_LAUNCHED        adds `launched::only` (set by the launcher)
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <zolt/test.hpp>
#include <zolt/test/main.hpp>

namespace {

using zolt::test::TestDesc;
using zolt::test::TestDescAndFn;
using zolt::test::TestFn;
using zolt::test::TestName;
using zolt::test::TestType;

const char* const ODD_NAMES[] = {
    "semi;colon",
    "two;;semis;",
    "[open bracket",
    "close] bracket",
    "index[0]",
    "guard ]=] ]==]",
    "back\\slash\\",
    "dollar $HOME ${HOME} $<CONFIG>",
    "quote \"double\" 'single'",
    "spaces  and\ttab",
    "comma, separated",
    // "café über 測試", split where a hex escape would run on.
    "caf\xc3\xa9 \xc3\xbc"
    "ber \xe6\xb8\xac\xe8\xa9\xa6",
    "-looks-like-an-option",
    "# hash",
    "star* plus+ question? (group) {1} ^caret|pipe.",
    "path/with/slashes",
    "plain::nested::name",
};

void add(std::vector<TestDescAndFn>& tests, std::string name,
         TestFn::DynamicTest fn, std::size_t line,
         TestType type = TestType::Unit, bool ignore = false) {
  TestDesc desc;
  desc.name = TestName::dynamic_name(std::move(name));
  desc.source_path = __FILE__;
  desc.start_line = line;
  desc.start_col = 1;
  desc.end_line = line;
  desc.end_col = 2;
  desc.test_type = type;
  desc.ignore = ignore;
  tests.push_back(TestDescAndFn{std::move(desc), TestFn{std::move(fn)}});
}

void pass() {}

}  // namespace

int main() {
  std::vector<TestDescAndFn> tests;
  for (const char* name : ODD_NAMES) add(tests, name, {pass}, __LINE__);
  add(tests, "kinds::integration", {pass}, __LINE__, TestType::Integration);
  add(tests, "kinds::ignored", {pass}, __LINE__, TestType::Unit, true);
  add(tests, "kinds::fails",
      {[] { zolt::test::panic("kinds::fails fails on purpose"); }}, __LINE__);
  // Discovery within CTest (PRE_TEST) must leave CTest's environment as it
  // found it.
  add(tests, "environment::clean", {[] {
        for (const char* var :
             {"ZOLTC_BOOTSTRAP", "ZOLT_TEST_LIST_TEST_TYPE"}) {
          if (std::getenv(var) != nullptr) {
            zolt::test::panic(std::string(var) + " leaked into the test");
          }
        }
      }},
      __LINE__);
  {
    TestDesc desc;
    desc.name = TestName::dynamic_name("kinds::bench");
    tests.push_back(
        TestDescAndFn{std::move(desc),
                      TestFn{TestFn::DynamicBench{[](zolt::test::Bencher& b) {
                        b.iter([] { return 1; });
                      }}}});
  }
  if (std::getenv("ODD_DROP_VANISHING") == nullptr) {
    add(tests, "vanishes", {pass}, __LINE__);
  }
  if (std::getenv("ODD_EMULATED") != nullptr) {
    add(tests, "emulated::only", {pass}, __LINE__);
  }
  if (std::getenv("ODD_LAUNCHED") != nullptr) {
    add(tests, "launched::only", {pass}, __LINE__);
  }
  zolt::test::test_main(zolt::test::process_args(), std::move(tests));
  return 0;
}
