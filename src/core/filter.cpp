/*
 * Narrows a list of tests by name and attributes, then splits what is left into numbered tests and
 * benchmarks. Lists come in by value and are moved from step to step. filter_tests and selects_any
 * go through the same predicates, which keeps their answers in line. shard_members only marks
 * places, and partition_tests reads those marks by place, so the list must not be reordered or
 * shortened between the two. Benchmarks have to be converted before partitioning, which looks at
 * the function each entry then holds.
 */
#include "core/filter.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/test_result.hpp"

namespace zolt::test {

namespace {

// Without `exact` a filter matches anywhere in the name, so an empty filter matches every name;
// with it, only an empty name.
bool matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters,
                 bool exact) {
  return std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
    return matches(name, f, exact);
  });
}

// No filters means every name is selected, not none.
bool name_selected(const TestOpts& opts, std::string_view name) {
  return opts.filters.empty() ||
         matches_any(name, opts.filters, opts.filter_exact);
}

// What the selection asks of a test besides its name.
bool kept_after_name(const TestOpts& opts, const TestDesc& desc) {
  // Skips follow filter_exact too: skipping "io" drops "io::read" in substring mode but keeps it
  // in exact mode.
  if (!opts.skip.empty() &&
      matches_any(desc.name.as_slice(), opts.skip, opts.filter_exact)) {
    return false;
  }
  if (opts.exclude_should_panic &&
      desc.should_panic.kind != ShouldPanic::Kind::No) {
    return false;
  }
  // Only Only drops tests here. Under No, ignored tests stay in the list with their flag set.
  return opts.run_ignored != RunIgnored::Only || desc.ignore;
}

}  // namespace

std::vector<TestDescAndFn> filter_tests(const TestOpts& opts, TestList list) {
  std::vector<TestDescAndFn> tests = std::move(list.tests);

  // The binary search relies on sorted names, so an unsorted list takes the linear scan below.
  if (opts.filter_exact && !opts.filters.empty() && !list.unsorted) {
    tests = filter_exact_match(std::move(tests), opts.filters);
  } else if (!opts.filters.empty()) {
    std::erase_if(tests, [&](const TestDescAndFn& t) {
      return !name_selected(opts, t.desc.name.as_slice());
    });
  }
  std::erase_if(tests, [&](const TestDescAndFn& t) {
    return !kept_after_name(opts, t.desc);
  });

  // Must follow the erasure above: Only selects by this flag, and clearing it first would drop
  // every test.
  if (opts.run_ignored != RunIgnored::No) {
    for (auto& t : tests) t.desc.ignore = false;
  }
  return tests;
}

bool selects_any(const TestOpts& opts, const TestList& list) {
  return std::any_of(list.tests.begin(), list.tests.end(),
                     [&](const TestDescAndFn& t) {
                       return name_selected(opts, t.desc.name.as_slice()) &&
                              kept_after_name(opts, t.desc);
                     });
}

std::vector<TestDescAndFn> filter_exact_match(
    std::vector<TestDescAndFn> tests, const std::vector<std::string>& filters) {
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned char: the same order the sorted-list promise is made in.
  const auto name_less = [](const TestDescAndFn& t, std::string_view f) {
    return t.desc.name.as_slice() < f;
  };
  std::vector<std::size_t> found;
  found.reserve(filters.size());
  // Filters "c", "a", "c" over the names a, b, c find places 2, 0, 2, which become 0, 2 below. A
  // filter that names no test is passed over.
  for (const std::string& f : filters) {
    const auto it = std::lower_bound(tests.begin(), tests.end(),
                                     std::string_view(f), name_less);
    if (it != tests.end() && it->desc.name.as_slice() == f) {
      found.push_back(static_cast<std::size_t>(it - tests.begin()));
    }
  }
  // unique drops only neighbouring duplicates, so the sort comes first; it also restores list
  // order. A place left in twice would be moved from twice.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());

  std::vector<TestDescAndFn> selected;
  selected.reserve(found.size());
  for (std::size_t i : found) selected.push_back(std::move(tests[i]));
  return selected;
}

std::vector<TestDescAndFn> convert_benchmarks_to_tests(
    std::vector<TestDescAndFn> tests) {
  for (auto& t : tests) {
    auto& fn = t.function.value;
    if (auto* s = std::get_if<TestFn::StaticBench>(&fn)) {
      fn = TestFn::StaticBenchAsTest{s->fn};
    } else if (auto* d = std::get_if<TestFn::DynamicBench>(&fn)) {
      // The callable moves out before the variant is reassigned.
      detail::UniqueFunction<void(Bencher&)> callable = std::move(d->fn);
      fn = TestFn::DynamicBenchAsTest{std::move(callable)};
    }
  }
  return tests;
}

// Both lists draw on one counter: a test, a benchmark and a test get ids 0, 1 and 2. Unlike
// partition_tests, this leaves the name's padding as given.
void FilteredTests::add_test(TestDesc desc, TestFn fn) {
  tests.emplace_back(TestId{next_id},
                     TestDescAndFn{std::move(desc), std::move(fn)});
  ++next_id;
}

void FilteredTests::add_bench(TestDesc desc, TestFn fn) {
  benches.emplace_back(TestId{next_id},
                       TestDescAndFn{std::move(desc), std::move(fn)});
  ++next_id;
}

namespace {

// As TestName::with_padding, moving an owned text instead of copying it.
TestName into_padded(TestName& name, NamePadding padding) {
  return std::visit(
      Overloaded{
          [&](TestName::Static& s) {
            return TestName{TestName::Aligned{s.text, padding}};
          },
          [&](TestName::Dynamic& d) {
            return TestName{TestName::Aligned{std::move(d.text), padding}};
          },
          [&](TestName::Aligned& a) {
            // The new padding replaces whatever the name had before.
            return TestName{TestName::Aligned{std::move(a.text), padding}};
          },
      },
      name.value);
}

}  // namespace

std::vector<bool> shard_members(const std::vector<TestDescAndFn>& tests,
                                const ShardOptions& shard) {
  // The names are looked up once: a sort compares each many times.
  std::vector<std::string_view> names;
  names.reserve(tests.size());
  for (const TestDescAndFn& t : tests) names.push_back(t.desc.name.as_slice());
  std::vector<std::size_t> sorted(tests.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  const auto by_name = [&](std::size_t a, std::size_t b) {
    return names[a] < names[b];
  };
  // Declared tests come sorted already: one pass tells.
  if (!std::is_sorted(sorted.begin(), sorted.end(), by_name)) {
    // Stable, so tests of equal name keep their list order and the same list always splits the
    // same way.
    std::stable_sort(sorted.begin(), sorted.end(), by_name);
  }
  std::vector<bool> member(tests.size(), false);
  // For names c, a, b, d the sorted places are 1, 2, 0, 3; shard 1 of 2 takes ranks 1 and 3,
  // marking places 2 and 3. The total is the step, so it must be at least 1.
  for (std::size_t rank = shard.index; rank < sorted.size(); rank += shard.total) {
    member[sorted[rank]] = true;
  }
  return member;
}

TestName aligned_name(const TestDescAndFn& test) {
  return test.desc.name.with_padding(test.function.padding());
}

TestName name_view(const TestName& name) {
  return TestName{TestName::Aligned{name.as_slice(), name.padding()}};
}

void own_name_text(TestName& name) {
  auto* aligned = std::get_if<TestName::Aligned>(&name.value);
  // name_view makes only the Aligned form, so other forms are left alone.
  if (aligned == nullptr) return;
  if (const auto* view = std::get_if<std::string_view>(&aligned->text)) {
    aligned->text = std::string(*view);
  }
}

TestDesc renamed(const TestDesc& desc, TestName name) {
  // A field added to TestDesc is to be copied here too.
  static_assert(sizeof(TestDesc) == sizeof(TestName) + 112,
                "renamed() copies every field of TestDesc");
  // Made in place: assigning the name would go through its variant.
  return TestDesc{.name = std::move(name),
                  .ignore = desc.ignore,
                  .ignore_message = desc.ignore_message,
                  .source_path = desc.source_path,
                  .start_line = desc.start_line,
                  .start_col = desc.start_col,
                  .end_line = desc.end_line,
                  .end_col = desc.end_col,
                  .should_panic = desc.should_panic,
                  .compile_fail = desc.compile_fail,
                  .compile_only = desc.compile_only,
                  .test_type = desc.test_type};
}

FilteredTests partition_tests(std::vector<TestDescAndFn> tests,
                              const std::vector<bool>* keep) {
  const auto kept = [&](std::size_t i) {
    // A place beyond the end of the marks counts as not kept.
    return keep == nullptr || (i < keep->size() && (*keep)[i]);
  };
  std::size_t count = 0;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (kept(i) && !tests[i].function.is_bench()) ++count;
  }
  FilteredTests out;
  out.tests.reserve(count);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (!kept(i)) continue;
    TestDescAndFn& t = tests[i];
    // The old name is left moved from and at once overwritten. The padding comes from the
    // function, so this precedes moving the entry out.
    t.desc.name = into_padded(t.desc.name, t.function.padding());
    // Moved once, into its place: the list may hold many thousands.
    auto& list = t.function.is_bench() ? out.benches : out.tests;
    list.emplace_back(std::piecewise_construct,
                      std::forward_as_tuple(TestId{out.next_id}),
                      std::forward_as_tuple(std::move(t)));
    // Only kept entries use up an id: with marks false, true, true, places 1 and 2 get ids 0 and
    // 1.
    ++out.next_id;
  }
  return out;
}

}  // namespace zolt::test
