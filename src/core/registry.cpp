// The tests that ZOLT_TEST and ZOLT_BENCH register before main() runs.
#include "core/registry.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/value_text.hpp"
#include "platform/io.hpp"
#include "zolt/test/main.hpp"
#include "zolt/test/registry.hpp"

namespace zolt::test {

namespace {

// Registration happens during static initialisation, in no fixed order, so
// the list is created on first use and never destroyed.
// A deque: registering never moves the declarations made before.
std::deque<detail::Declaration>& declarations() {
  static auto* v = new std::deque<detail::Declaration>;
  return *v;
}

// Names that live as long as the program, packed into large blocks.
class NameArena {
 public:
  // The returned view stays valid as later names arrive: a growing `blocks_` moves the block
  // pointers but not the characters they own. The bytes are not null-terminated, so the view's
  // size must travel with them.
  std::string_view keep(std::string_view text) {
    // Text longer than 16384 bytes gets a string of its own. This bounds what a block can waste at
    // its end, and a deque's `emplace_back` leaves earlier strings where they are.
    if (text.size() > BLOCK / 4) {
      return owned_.emplace_back(text);
    }
    // `used_` counts bytes in the last block, so it restarts at 0 with a new one. With 65000 bytes
    // used, a name of 600 would reach 65600, past 65536: a new block starts and the last 536 bytes
    // of the old one stay unused.
    if (blocks_.empty() || used_ + text.size() > BLOCK) {
      blocks_.push_back(std::make_unique<char[]>(BLOCK));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t BLOCK = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
  std::deque<std::string> owned_;
};

void erase_all(std::string& s, std::string_view what) {
  // Searching from the front again also finds a match formed by joining the text around an erased
  // one. `what` must not be empty: it would be found at 0 forever.
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) {
    s.erase(p, what.size());
  }
}

}  // namespace

std::string test_name_from_scope(std::string_view scope,
                                 std::string_view name) {
  return test_name_from_scope(scope, name, name);
}

std::string test_name_from_scope(std::string_view scope, std::string_view name,
                                 std::string_view ident) {
  // A fixture written from the global namespace (`::db::Db`) adds no "::".
  if (name.starts_with("::")) name.remove_prefix(2);
  // `scope` reads like "static const char* a::b::zolt_test_x::scope()"
  // (clang writes "char *"); keep the namespaces before zolt_test_x.
  constexpr std::string_view PREFIX = "zolt_test_";
  constexpr std::string_view SUFFIX = "::scope";
  // The marker "zolt_test_<ident>::scope", found without building it.
  std::size_t end = std::string_view::npos;
  // Scans from the right, so the innermost marker wins over a namespace that looks like one. The
  // test for 0 keeps `at - 1` from wrapping round to a search of the whole text.
  for (std::size_t at = scope.rfind(SUFFIX); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : scope.rfind(SUFFIX, at - 1)) {
    // For the ident `x` in the sample above, "::scope" is at 36, so the marker would start at 36 -
    // 1 - 10 = 25. The comparison comes first because the subtraction is unsigned.
    const std::size_t start = at >= ident.size() + PREFIX.size()
                                  ? at - ident.size() - PREFIX.size()
                                  : std::string_view::npos;
    if (start != std::string_view::npos &&
        scope.substr(start, PREFIX.size()) == PREFIX &&
        scope.substr(start + PREFIX.size(), ident.size()) == ident) {
      end = start;
      break;
    }
  }
  std::size_t begin = scope.find("char");
  // A signature of another shape costs the test its namespaces, not its registration.
  if (end == std::string_view::npos || begin == std::string_view::npos ||
      begin > end) {
    return std::string(name);
  }
  // In the sample "char" is at 13; stepping over it, the star and the space gives 19, and the six
  // characters up to 25 are "a::b::". `begin` cannot pass `end` here, since the marker's first
  // letter does not occur in "char".
  begin += 4;
  while (begin < end && (scope[begin] == ' ' || scope[begin] == '*')) ++begin;
  std::string qualified;
  qualified.reserve(end - begin + name.size());
  qualified.append(scope.substr(begin, end - begin));
  // Both compiler spellings of an unnamed namespace are dropped, so `a::(anonymous namespace)::x`
  // becomes `a::x`. Tests of one name in the unnamed namespaces of two files therefore collide,
  // which `duplicate_names` reports.
  if (qualified.find("anonymous") != std::string::npos) {
    erase_all(qualified, "(anonymous namespace)::");
    erase_all(qualified, "{anonymous}::");
  }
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
  // The call's end is where it would end written on one line.
  const std::size_t len = decl.macro_length;
  d.start_col = decl.where.column;
  // Column 5 and length 10 end at column 14. A length of 0 ends where it starts instead of
  // wrapping below zero.
  d.end_col = d.start_col + (len > 0 ? len - 1 : 0);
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

std::vector<std::string> case_labels(const detail::CaseTable& table) {
  const std::size_t count = table.count();
  std::vector<std::string> labels;
  labels.reserve(count);
  bool by_index = false;
  for (std::size_t i = 0; i < count && !by_index; ++i) {
    ValueTextImpl text;
    table.label(i, text);
    if (text.unprintable() || text.text().size() > MAX_CASE_LABEL) {
      labels.push_back(std::to_string(i));
    } else {
      labels.push_back(text.text());
    }
  }
  // An element that prints like another (or like another's index) would
  // give two tests one name.
  std::set<std::string_view> seen;
  // `seen` holds views into `labels`, so it must not be consulted once the labels are rewritten
  // below.
  for (const std::string& l : labels) by_index |= !seen.insert(l).second;
  if (by_index) {
    // Renumbering the whole table keeps labels distinct, where changing one could hit another. A
    // printed "1" followed by an unprintable element gives "1" twice, and becomes "0" and "1".
    for (std::size_t i = 0; i < count; ++i) labels[i] = std::to_string(i);
  }
  return labels;
}

std::vector<std::string> type_labels(const detail::TypeTable& table) {
  std::string_view names = table.names;
  if (names.size() >= 2 && names.front() == '(' && names.back() == ')') {
    names = names.substr(1, names.size() - 2);
  }
  std::vector<std::string> labels;
  for (std::string_view n : split_list(names, true)) labels.emplace_back(n);
  // The caller indexes `table.tests` by label position, so the two counts must agree; otherwise
  // positions serve as names.
  if (labels.size() != table.count) {
    labels.clear();
    for (std::size_t i = 0; i < table.count; ++i) {
      labels.push_back(std::to_string(i));
    }
  }
  return labels;
}

// Compares neighbours, so the input must be ordered by name. Three tests of one name give two
// lines; no duplicates, or an empty span, give an empty string.
std::string duplicate_names(std::span<const TestDescAndFn* const> sorted) {
  std::string errors;
  const auto where = [](const TestDesc& d) {
    return std::string(d.source_path) + ':' + std::to_string(d.start_line) +
           ':' + std::to_string(d.start_col);
  };
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const TestDesc& a = sorted[i - 1]->desc;
    const TestDesc& b = sorted[i]->desc;
    if (a.name.as_slice() != b.name.as_slice()) continue;
    errors += "error: two tests are named `" + std::string(a.name.as_slice()) +
              "`: " + where(a) + " and " + where(b) + "\n";
  }
  return errors;
}

namespace detail {
Registrar::Registrar(const Declaration& decl) noexcept {
  declarations().push_back(decl);
}
}  // namespace detail

std::span<const TestDescAndFn* const> registered_tests() {
  // Names and tests live as long as the program: they form a static suite.
  struct Suite {
    NameArena names;
    std::vector<TestDescAndFn> tests;
    std::vector<const TestDescAndFn*> sorted;
  };
  // Built once, on the first call: a declaration registered after that does not appear in the
  // suite.
  static const Suite* suite = [] {
    auto* s = new Suite;
    // A starting size, not a bound: a declaration with cases or types can add several tests, and
    // `tests` may still reallocate.
    s->tests.reserve(declarations().size());
    const auto add = [s](const detail::Declaration& decl,
                         const std::string& name, TestFn fn) {
      const std::string_view kept = s->names.keep(name);
      s->tests.push_back(
          TestDescAndFn{desc_from_declaration(decl, kept), std::move(fn)});
    };
    for (const detail::Declaration& decl : declarations()) {
      const std::string name = test_name_from_scope(
          decl.scope(), decl.name,
          decl.ident != nullptr ? decl.ident : decl.name);
      // The first non-null of cases, types and bench decides the kind; a plain test is what
      // remains. Case 3 of `a::x` labelled "7" is named `a::x[7]`.
      if (decl.cases != nullptr) {
        const std::vector<std::string> labels = case_labels(*decl.cases);
        for (std::size_t i = 0; i < labels.size(); ++i) {
          add(decl, name + '[' + labels[i] + ']',
              TestFn{TestFn::StaticTest{StaticFn(decl.cases->run, i)}});
        }
      } else if (decl.types != nullptr) {
        const std::vector<std::string> labels = type_labels(*decl.types);
        for (std::size_t i = 0; i < labels.size(); ++i) {
          add(decl, name + '<' + labels[i] + '>',
              TestFn{TestFn::StaticTest{decl.types->tests[i]}});
        }
      } else if (decl.bench != nullptr) {
        add(decl, name, TestFn{TestFn::StaticBench{decl.bench}});
      } else {
        add(decl, name, TestFn{TestFn::StaticTest{decl.test}});
      }
    }
    s->sorted.reserve(s->tests.size());
    // Pointers are taken after the last `push_back`, as a reallocation of `tests` would leave them
    // dangling.
    for (const TestDescAndFn& t : s->tests) s->sorted.push_back(&t);
    // Brings equal names together for `duplicate_names`, and being stable keeps them in
    // registration order.
    std::stable_sort(s->sorted.begin(), s->sorted.end(), [](auto* a, auto* b) {
      return a->desc.name.as_slice() < b->desc.name.as_slice();
    });
    return s;
  }();
  return suite->sorted;
}

}  // namespace zolt::test
