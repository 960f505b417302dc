/*
 * Tests the steps that turn the full list of tests into what is run and shown: selection by name,
 * skip and ignore options, exact matching, turning benchmarks into tests, numbering, sharding and
 * padding of names. Lists are written as short Item rows, which make and make_all expand into test
 * descriptions. Results are mostly compared as one comma-joined string, so a failure shows the
 * whole selection and its order. Exact matching relies on the list being sorted by bytes unless it
 * is marked unsorted, and the functions under test consume their list, so the tests build a fresh
 * one for each call.
 */
#include "core/filter.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zolt/test.hpp>

// Not `filter_tests`: that name is taken by the function under test.
namespace zolt::test::filtering_tests {

namespace {

void noop() {}
// Has a name so that its address can be compared after a conversion; a lambda would do where that
// isn't needed.
void noop_bench(Bencher&) {}

// Chooses which alternative of TestFn make stores.
enum class Kind { Test, StaticBench, DynamicBench, BenchAsTest };

// The defaults describe a plain test, so {"a"} is a full row. Rows are written by position: in
// {"b::panics", false, true} the first flag is ignore and the second should_panic.
struct Item {
  std::string_view name;
  bool ignore = false;
  bool should_panic = false;
  Kind kind = Kind::Test;
};

TestDescAndFn make(const Item& s) {
  TestDescAndFn t;
  t.desc.name = TestName::static_name(s.name);
  t.desc.ignore = s.ignore;
  t.desc.should_panic = s.should_panic ? ShouldPanic::yes() : ShouldPanic::no();
  switch (s.kind) {
    case Kind::Test:
      t.function.value = TestFn::StaticTest{&noop};
      break;
    case Kind::StaticBench:
      t.function.value = TestFn::StaticBench{&noop_bench};
      break;
    case Kind::DynamicBench:
      t.function.value = TestFn::DynamicBench{[](Bencher&) {}};
      break;
    case Kind::BenchAsTest:
      t.function.value = TestFn::StaticBenchAsTest{&noop_bench};
      break;
  }
  return t;
}

// Keeps the order of the rows, which the expected strings and the exact search both depend on.
std::vector<TestDescAndFn> make_all(std::initializer_list<Item> items) {
  std::vector<TestDescAndFn> out;
  for (const Item& s : items) out.push_back(make(s));
  return out;
}

// "a,c": names compare as one string, so a failure shows the whole list.
template <class Seq, class Get>
std::string join(const Seq& seq, Get get) {
  std::string out;
  for (const auto& item : seq) {
    if (!out.empty()) out += ',';
    out += get(item);
  }
  return out;
}

std::string names(const std::vector<TestDescAndFn>& tests) {
  return join(tests, [](const TestDescAndFn& t) {
    return std::string(t.desc.name.as_slice());
  });
}

std::string ignored_names(const std::vector<TestDescAndFn>& tests) {
  // Holds pointers into the list to avoid copying its entries, so the list must not change until
  // the names are joined.
  std::vector<const TestDescAndFn*> ignored;
  for (const auto& t : tests)
    if (t.desc.ignore) ignored.push_back(&t);
  return join(ignored, [](const TestDescAndFn* t) {
    return std::string(t->desc.name.as_slice());
  });
}

// Sorted byte-wise, so that exact filters may take the binary search.
std::vector<TestDescAndFn> sample_list() {
  // A name sorts before longer names that start with it, so "b" comes before "b::ignored". A row
  // added out of order would break the precondition of the exact cases.
  return make_all({{"a"},
                   {"abc"},
                   {"b"},
                   {"b::ignored", true},
                   {"b::panics", false, true},
                   {"c"}});
}

// The defaults stand for a run without options, so a case names only what it changes; designated
// initialisers must follow the order of these members. An empty `selected` means that nothing is
// left, and the same field gives the expected answer of selects_any.
struct FilterCase {
  const char* what = "";
  std::vector<std::string> filters = {};
  std::vector<std::string> skip = {};
  bool exact = false;
  bool unsorted = false;
  bool exclude_should_panic = false;
  RunIgnored run_ignored = RunIgnored::No;
  std::string selected = {};
  std::string still_ignored = {};
};

// Without `exact` a filter matches anywhere in the name, so "b" also selects "abc". The flag
// governs `skip` as well: an exact skip of "b" leaves "b::ignored" in. RunIgnored::Only and
// RunIgnored::Yes clear the ignore flag on what they select, so `still_ignored` is empty in those
// cases.
const FilterCase FILTER_CASES[] = {
    {.what = "no selection keeps everything, ignored tests included",
     .selected = "a,abc,b,b::ignored,b::panics,c",
     .still_ignored = "b::ignored"},
    {.what = "substring",
     .filters = {"b"},
     .selected = "abc,b,b::ignored,b::panics",
     .still_ignored = "b::ignored"},
    {.what = "empty filter matches every name",
     .filters = {""},
     .selected = "a,abc,b,b::ignored,b::panics,c",
     .still_ignored = "b::ignored"},
    {.what = "any of several filters",
     .filters = {"panics", "abc"},
     .selected = "abc,b::panics"},
    {.what = "exact, binary search",
     .filters = {"b"},
     .exact = true,
     .selected = "b"},
    {.what = "exact, unsorted list",
     .filters = {"b"},
     .exact = true,
     .unsorted = true,
     .selected = "b"},
    {.what = "exact: duplicates and misses add nothing, list order kept",
     .filters = {"c", "a", "a", "zz"},
     .exact = true,
     .selected = "a,c"},
    {.what = "exact, unsorted: same selection",
     .filters = {"c", "a", "a", "zz"},
     .exact = true,
     .unsorted = true,
     .selected = "a,c"},
    {.what = "skip beats a name filter",
     .filters = {"b"},
     .skip = {"panics", "ignored"},
     .selected = "abc,b"},
    {.what = "skip beats an exact name filter",
     .filters = {"b"},
     .skip = {"b"},
     .exact = true,
     .selected = ""},
    {.what = "exact skip removes only the equal name",
     .skip = {"b"},
     .exact = true,
     .selected = "a,abc,b::ignored,b::panics,c",
     .still_ignored = "b::ignored"},
    {.what = "exclude should-panic tests",
     .filters = {"b"},
     .exclude_should_panic = true,
     .selected = "abc,b,b::ignored",
     .still_ignored = "b::ignored"},
    {.what = "run ignored: only, and no longer ignored",
     .run_ignored = RunIgnored::Only,
     .selected = "b::ignored"},
    {.what = "run ignored: only, none left",
     .filters = {"a"},
     .run_ignored = RunIgnored::Only,
     .selected = ""},
    {.what = "run ignored: yes clears the flag",
     .run_ignored = RunIgnored::Yes,
     .selected = "a,abc,b,b::ignored,b::panics,c"},
};

}  // namespace

ZOLT_TEST(filter_tests_table) {
  for (const FilterCase& c : FILTER_CASES) {
    TestOpts opts;
    opts.filters = c.filters;
    opts.skip = c.skip;
    opts.filter_exact = c.exact;
    opts.exclude_should_panic = c.exclude_should_panic;
    opts.run_ignored = c.run_ignored;
    // `unsorted` doesn't shuffle anything. The list is the same and just the claim about its order
    // differs, so both ways of exact matching must select the same names.
    const TestList list{sample_list(), c.unsorted};
    // What ZOLT_TEST_REQUIRE_MATCH asks, without taking the list.
    ZOLT_ASSERT_EQ(selects_any(opts, list), !c.selected.empty(), c.what);
    // filter_tests takes its list over, hence a second one. Its result must agree with the answer
    // selects_any gave for the same options.
    const std::vector<TestDescAndFn> out =
        filter_tests(opts, TestList{sample_list(), c.unsorted});
    ZOLT_ASSERT_EQ(names(out), c.selected, c.what);
    ZOLT_ASSERT_EQ(ignored_names(out), c.still_ignored, c.what);
  }
}

ZOLT_TEST(exact_match_orders_bytes_as_unsigned) {
  // 0xC3 sorts after 'a' only when bytes compare unsigned; a signed compare
  // would send the search the wrong way and miss it.
  auto tests = make_all({{"Z"}, {"a"}, {"\xc3\xa9"}});
  // As a signed char 0xC3 is -61, below 'Z' at 90, though unsigned it is 195. The filters are
  // given in reverse, and the result still comes in list order.
  const auto out = filter_exact_match(std::move(tests), {"\xc3\xa9", "Z"});
  ZOLT_ASSERT_EQ(names(out), "Z,\xc3\xa9");
}

ZOLT_TEST(exact_match_finds_every_name_of_a_long_list) {
  std::vector<std::string> storage;
  // Padding to three digits makes byte order match numeric order, as the search needs: unpadded,
  // "10" would sort before "2". The names are stored before the first is viewed, because a growing
  // vector moves its strings and a view into a short one would dangle.
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    storage.push_back(std::string(3 - n.size(), '0') + n);
  }
  std::vector<TestDescAndFn> tests;
  for (const std::string& n : storage) tests.push_back(make({n}));

  std::vector<std::string> filters;
  std::string expected;
  // Filters run downwards, 99, 92 and so on to 1. The expected names run upwards from 99 % 7 = 1
  // over the same 15 numbers, so the result has to follow the list and not the filters.
  for (int i = 99; i >= 0; i -= 7)
    filters.push_back(storage[static_cast<std::size_t>(i)]);
  for (int i = 99 % 7; i < 100; i += 7) {
    if (!expected.empty()) expected += ',';
    expected += storage[static_cast<std::size_t>(i)];
  }
  // Two misses, one beyond either end: "100" sorts after "099", and the empty name before "000".
  filters.push_back("100");
  filters.push_back("");
  ZOLT_ASSERT_EQ(names(filter_exact_match(std::move(tests), filters)),
                 expected);
}

ZOLT_TEST(benchmarks_become_run_once_tests) {
  int calls = 0;
  std::vector<TestDescAndFn> tests =
      make_all({{"test"},
                {"static", false, false, Kind::StaticBench},
                {"dynamic"},
                {"as_test", false, false, Kind::BenchAsTest}});
  // Replaces the plain function that make stored, so that this benchmark can count its calls
  // through the captured variable.
  tests[2].function.value =
      TestFn::DynamicBench{[&calls](Bencher&) { ++calls; }};

  auto out = convert_benchmarks_to_tests(std::move(tests));
  ZOLT_ASSERT_EQ(names(out), "test,static,dynamic,as_test");
  ZOLT_ASSERT(
      std::holds_alternative<TestFn::StaticTest>(out[0].function.value));
  // The function pointer must survive the conversion, not just the kind of entry.
  const auto* s =
      std::get_if<TestFn::StaticBenchAsTest>(&out[1].function.value);
  ZOLT_ASSERT(s != nullptr && s->fn == &noop_bench);
  auto* d = std::get_if<TestFn::DynamicBenchAsTest>(&out[2].function.value);
  ZOLT_ASSERT(d != nullptr && static_cast<bool>(d->fn));
  // Calls the converted benchmark by hand; the count shows that it is the callable stored above
  // and that converting the list didn't run it.
  Bencher b(BencherMode::Single);
  d->fn(b);
  ZOLT_ASSERT_EQ(calls, 1, "the same callable, moved");
  ZOLT_ASSERT(
      std::holds_alternative<TestFn::StaticBenchAsTest>(out[3].function.value));
}

ZOLT_TEST(partition_numbers_pads_and_splits) {
  struct Expect {
    std::size_t id;
    std::string_view name;
    NamePadding padding;
  };
  const auto check =
      [](const std::vector<std::pair<TestId, TestDescAndFn>>& got,
         std::initializer_list<Expect> want, const char* what) {
        // Has to come first: the loop below indexes `got` by the length of `want`.
        ZOLT_ASSERT_EQ(got.size(), want.size(), what);
        std::size_t i = 0;
        for (const Expect& e : want) {
          const auto& [id, test] = got[i++];
          ZOLT_ASSERT_EQ(id.value, e.id, what);
          ZOLT_ASSERT_EQ(test.desc.name.as_slice(), e.name, what);
          // Names end up in the aligned form whether they began as static or dynamic, and also
          // when their padding is NoPadding.
          ZOLT_ASSERT(
              std::holds_alternative<TestName::Aligned>(test.desc.name.value),
              what);
          ZOLT_ASSERT_EQ(test.desc.name.padding(), e.padding, what);
        }
      };
  // Builds a new list per call, since partition_tests consumes it. Tests and benchmarks alternate
  // so that ids counted separately for the two groups would show up as wrong.
  const auto list = [] {
    auto tests = make_all({{"t1"},
                           {"b1", false, false, Kind::StaticBench},
                           {"t2"},
                           {"b2", false, false, Kind::DynamicBench}});
    // Gives one entry a dynamic name, so that both kinds pass through the numbering.
    tests[2].desc.name = TestName::dynamic_name("t2");
    return tests;
  };

  // --bench: benchmarks are measured, padded, and share the id counter.
  FilteredTests measured = partition_tests(list());
  check(measured.tests,
        {{0, "t1", NamePadding::NoPadding}, {2, "t2", NamePadding::NoPadding}},
        "tests with --bench");
  check(measured.benches,
        {{1, "b1", NamePadding::PadRight}, {3, "b2", NamePadding::PadRight}},
        "benches with --bench");
  // The ids 0 to 3 are taken, so the next free one is 4; the total is two tests and two
  // benchmarks.
  ZOLT_ASSERT_EQ(measured.next_id, 4u);
  ZOLT_ASSERT_EQ(measured.total_len(), 4u);

  // Without --bench they arrive converted and run as plain tests.
  FilteredTests converted =
      partition_tests(convert_benchmarks_to_tests(list()));
  check(converted.tests,
        {{0, "t1", NamePadding::NoPadding},
         {1, "b1", NamePadding::NoPadding},
         {2, "t2", NamePadding::NoPadding},
         {3, "b2", NamePadding::NoPadding}},
        "without --bench");
  ZOLT_ASSERT(converted.benches.empty());
}

// Shard k of n takes the tests whose rank by name is k mod n, wherever the
// list has them: the shards of one list split it exactly.
ZOLT_TEST(shards_split_a_list_by_name_rank) {
  const auto tests = make_all({{"d"}, {"a"}, {"e"}, {"c"}, {"b"}});
  // Ranks by name: a0 b1 c2 d3 e4.
  const std::vector<bool> shard0 = shard_members(tests, ShardOptions{0, 2});
  ZOLT_ASSERT((shard0 == std::vector<bool>{false, true, true, true, false}),
              "a, c and e (ranks 0, 2, 4)");
  // 8 is more than the five tests, so shards 5, 6 and 7 have no rank to take and must come out
  // empty.
  for (std::uint64_t total : {1u, 2u, 3u, 5u, 8u}) {
    std::vector<int> taken(tests.size(), 0);
    for (std::uint64_t index = 0; index < total; ++index) {
      const auto member = shard_members(tests, ShardOptions{index, total});
      // Adds 1 for each shard that takes test i. A sum of 0 would be a test that is lost, and 2
      // one that runs twice.
      for (std::size_t i = 0; i < member.size(); ++i) taken[i] += member[i];
    }
    ZOLT_ASSERT((taken == std::vector<int>(tests.size(), 1)),
                std::to_string(total) + " shards take every test once");
  }
}

}  // namespace zolt::test::filtering_tests

namespace zolt::test::filtering_tests {

// Names are padded in bytes, and only with PadRight.
ZOLT_TEST(padded_name_pads_right_in_bytes) {
  struct Case {
    std::string_view name;
    std::size_t columns;
    NamePadding padding;
    std::string want;
  };
  // A name longer than the width isn't cut. Three two-byte letters make 6 bytes, so a width of 8
  // adds two spaces, where counting characters would add five.
  const Case cases[] = {
      {"abc", 10, NamePadding::PadRight, "abc       "},
      {"abcdefghijkl", 10, NamePadding::PadRight, "abcdefghijkl"},
      {"abc", 10, NamePadding::NoPadding, "abc"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 8, NamePadding::PadRight,
       "\xc3\xa9\xc3\xa9\xc3\xa9  "},
  };
  for (const Case& c : cases) {
    TestDesc desc;
    desc.name = TestName::static_name(c.name);
    ZOLT_CHECK_EQ(desc.padded_name(c.columns, c.padding), c.want, c.name);
  }
}

}  // namespace zolt::test::filtering_tests
