// Selecting the tests of a run or listing, and splitting them into tests and
// benchmarks. Nothing here sorts: tests keep the order of the list.
#ifndef ZOLT_CORE_FILTER_HPP_
#define ZOLT_CORE_FILTER_HPP_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "config/options.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Name filters, skip filters, should-panic exclusion and the ignored-test
// selection, in that order.
std::vector<TestDescAndFn> filter_tests(const TestOpts& opts, TestList tests);

// Whether filter_tests would keep any test of `tests`.
bool selects_any(const TestOpts& opts, const TestList& tests);

// The tests whose names equal one of `filters`, by binary search over
// `tests`, which must be sorted by name; in list order, without duplicates.
std::vector<TestDescAndFn> filter_exact_match(
    std::vector<TestDescAndFn> tests, const std::vector<std::string>& filters);

// Which tests of `tests` shard `shard.index` runs: test i of the list
// sorted by name when i mod `shard.total` is `shard.index`. True at their
// places in `tests`.
std::vector<bool> shard_members(const std::vector<TestDescAndFn>& tests,
                                const ShardOptions& shard);

// The name partition_tests gives the test.
TestName aligned_name(const TestDescAndFn& test);

// A name whose text is a view of `name`'s, with its padding: good while
// `name` is.
TestName name_view(const TestName& name);
// A name that views another's text (name_view) owns a copy of it instead.
void own_name_text(TestName& name);
// A copy of `desc` under `name`, made without copying desc's own name: a
// list entry only read stays shared with the process it was copied into or
// from, and in the processor caches of the threads that read it.
TestDesc renamed(const TestDesc& desc, TestName name);

// Benchmark functions become their run-once forms.
std::vector<TestDescAndFn> convert_benchmarks_to_tests(
    std::vector<TestDescAndFn> tests);

struct FilteredTests {
  std::vector<std::pair<TestId, TestDescAndFn>> tests;
  std::vector<std::pair<TestId, TestDescAndFn>> benches;
  std::size_t next_id = 0;

  void add_test(TestDesc desc, TestFn fn);
  void add_bench(TestDesc desc, TestFn fn);
  std::size_t total_len() const { return tests.size() + benches.size(); }
};

// Pads every name as its function wants and numbers the tests from 0. With
// `keep`, only the tests it marks (by place in `tests`) are taken: a shard
// keeps few, and those are moved once.
FilteredTests partition_tests(std::vector<TestDescAndFn> tests,
                              const std::vector<bool>* keep = nullptr);

}  // namespace zolt::test

#endif  // ZOLT_CORE_FILTER_HPP_
