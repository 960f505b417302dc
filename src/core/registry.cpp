// The tests that ZOLT_TEST and ZOLT_BENCH register before main() runs.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/registry.hpp"
#include "zolt/test/main.hpp"
#include "zolt/test/registry.hpp"

namespace zolt::test {

namespace {

// Registration happens during static initialisation, in no fixed order, so
// the list is created on first use and never destroyed.
std::vector<detail::Declaration>& declarations() {
  static auto* v = new std::vector<detail::Declaration>;
  return *v;
}

void erase_all(std::string& s, std::string_view what) {
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) {
    s.erase(p, what.size());
  }
}

}  // namespace

std::string test_name_from_scope(std::string_view scope,
                                 std::string_view name) {
  // `scope` reads like "static const char* a::b::zolt_test_x::scope()"
  // (clang writes "char *"); keep the namespaces before zolt_test_x.
  std::string marker = "zolt_test_";
  marker += name;
  marker += "::scope";
  const std::size_t end = scope.rfind(marker);
  std::size_t begin = scope.find("char");
  if (end == std::string_view::npos || begin == std::string_view::npos ||
      begin > end) {
    return std::string(name);
  }
  begin += 4;
  while (begin < end && (scope[begin] == ' ' || scope[begin] == '*')) ++begin;
  std::string qualified(scope.substr(begin, end - begin));
  erase_all(qualified, "(anonymous namespace)::");
  erase_all(qualified, "{anonymous}::");
  qualified += name;
  return qualified;
}

TestDesc desc_from_declaration(const detail::Declaration& decl,
                        std::string_view full_name) {
  TestDesc d;
  d.name = TestName::static_name(full_name);
  d.ignore = decl.attrs.ignore;
  if (decl.attrs.ignore_message != nullptr) {
    d.ignore_message = decl.attrs.ignore_message;
  }
  d.source_path = decl.where.file;
  // GCC reports the column where the macro call starts, clang the column of
  // its closing parenthesis; either way the call spans macro_length columns
  // when written on one line.
  const std::size_t len = decl.macro_length;
  std::size_t col = decl.where.column;
  if constexpr (ZOLT_DETAIL_COLUMN_IS_END != 0) {
    d.end_col = col;
    d.start_col = col > len ? col - len + 1 : 1;
  } else {
    d.start_col = col;
    d.end_col = col + (len > 0 ? len - 1 : 0);
  }
  d.start_line = d.end_line = decl.where.line;
  switch (decl.attrs.should_panic) {
    case detail::PanicExpectation::No:
      d.should_panic = ShouldPanic::no();
      break;
    case detail::PanicExpectation::Yes:
      d.should_panic = ShouldPanic::yes();
      break;
    case detail::PanicExpectation::YesContaining:
      d.should_panic = ShouldPanic::containing(decl.attrs.expected);
      break;
  }
  d.test_type = decl.attrs.integration ? TestType::Integration : TestType::Unit;
  return d;
}

namespace detail {
Registrar::Registrar(const Declaration& decl) noexcept {
  declarations().push_back(decl);
}
}  // namespace detail

std::span<const TestDescAndFn* const> registered_tests() {
  // Names and tests live as long as the program: they form a static suite.
  struct Suite {
    std::vector<std::string> names;
    std::vector<TestDescAndFn> tests;
    std::vector<const TestDescAndFn*> sorted;
  };
  static const Suite* suite = [] {
    auto* s = new Suite;
    s->names.reserve(declarations().size());
    for (const detail::Declaration& decl : declarations()) {
      s->names.push_back(test_name_from_scope(decl.scope(), decl.name));
    }
    s->tests.reserve(declarations().size());
    for (std::size_t i = 0; i < declarations().size(); ++i) {
      const detail::Declaration& decl = declarations()[i];
      TestFn fn;
      if (decl.bench != nullptr) {
        fn.value = TestFn::StaticBench{decl.bench};
      } else {
        fn.value = TestFn::StaticTest{decl.test};
      }
      s->tests.push_back(
          TestDescAndFn{desc_from_declaration(decl, s->names[i]), std::move(fn)});
    }
    for (const TestDescAndFn& t : s->tests) s->sorted.push_back(&t);
    std::stable_sort(s->sorted.begin(), s->sorted.end(), [](auto* a, auto* b) {
      return a->desc.name.as_slice() < b->desc.name.as_slice();
    });
    return s;
  }();
  return suite->sorted;
}

}  // namespace zolt::test
