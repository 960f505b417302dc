#include "core/shuffle.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zolt/test.hpp>

#include "core/filter.hpp"
#include "platform/clock.hpp"

// Not `shuffle_tests`: that name is taken by the function under test.
namespace zolt::test::shuffling_tests {

namespace {

void noop() {}

using Numbered = std::vector<std::pair<TestId, TestDescAndFn>>;

std::vector<TestDescAndFn> plain(
    std::initializer_list<std::string_view> names) {
  std::vector<TestDescAndFn> tests;
  for (std::string_view n : names) {
    TestDescAndFn t;
    t.desc.name = TestName::static_name(n);
    t.function.value = TestFn::StaticTest{&noop};
    tests.push_back(std::move(t));
  }
  return tests;
}

// As the scheduler shuffles them: numbered, with Aligned names.
Numbered numbered(std::initializer_list<std::string_view> names) {
  return partition_tests(plain(names)).tests;
}

Numbered number_as_is(std::vector<TestDescAndFn> tests) {
  Numbered out;
  std::size_t id = 0;
  for (auto& t : tests) out.emplace_back(TestId{id++}, std::move(t));
  return out;
}

// "c=2,b=1,a=0": each name with the id it travelled with.
std::string order(const Numbered& tests) {
  std::string out;
  for (const auto& [id, test] : tests) {
    if (!out.empty()) out += ',';
    out +=
        std::string(test.desc.name.as_slice()) + "=" + std::to_string(id.value);
  }
  return out;
}

}  // namespace

// The expected orders are part of the harness's contract: a seed printed by
// one run must reproduce the same order in any later one.
ZOLT_TEST(seeds_give_fixed_orders) {
  struct Case {
    std::uint64_t seed;
    const char* expected;
  };
  const Case cases[] = {
      {0, "c=2,b=1,a=0"},
      {1, "b=1,c=2,a=0"},
      {42, "a=0,c=2,b=1"},
  };
  for (const Case& c : cases) {
    Numbered tests = numbered({"a", "b", "c"});
    shuffle_tests(c.seed, tests);
    ZOLT_ASSERT_EQ(order(tests), c.expected, std::to_string(c.seed));
  }
}

ZOLT_TEST(one_test_or_none_stays_put) {
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{42},
        std::numeric_limits<std::uint64_t>::max()}) {
    Numbered one = numbered({"only"});
    shuffle_tests(seed, one);
    ZOLT_ASSERT_EQ(order(one), "only=0");
    Numbered none;
    shuffle_tests(seed, none);
    ZOLT_ASSERT(none.empty());
  }
}

// Digests from an independent SipHash-1-3 (keys 0, 0) over this stream:
// the number of names as a u64, then per name its variant index as a u64,
// its bytes, 0xFF and, for Aligned names only, the padding as a u64.
ZOLT_TEST(names_hash_covers_variant_text_and_padding) {
  struct Case {
    const char* what;
    Numbered tests;
    std::uint64_t digest;
  };
  std::vector<TestDescAndFn> dynamic = plain({"a", "b", "c"});
  for (auto& t : dynamic) {
    t.desc.name = TestName::dynamic_name(std::string(t.desc.name.as_slice()));
  }
  std::vector<TestDescAndFn> padded = plain({"a", "b", "c"});
  for (auto& t : padded) {
    t.desc.name = t.desc.name.with_padding(NamePadding::PadRight);
  }
  Case cases[] = {
      {"aligned, no padding", numbered({"a", "b", "c"}), 0x75fa43f023e10e23u},
      {"static", number_as_is(plain({"a", "b", "c"})), 0xaed81f675f98085cu},
      {"dynamic", number_as_is(std::move(dynamic)), 0x4a93aa4230f3b3b2u},
      {"aligned, padded", number_as_is(std::move(padded)), 0x1fd773d18791d3e8u},
      {"empty", Numbered{}, 0xbd60acb658c79e45u},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(calculate_names_hash(c.tests), c.digest, c.what);
  }
}

ZOLT_TEST(shuffle_seed_sources) {
  struct Case {
    bool shuffle;
    std::optional<std::uint64_t> given;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {false, std::nullopt, std::nullopt},
      {false, 7, 7},
      {true, 7, 7},
  };
  for (const Case& c : cases) {
    const std::string row = "row " + std::to_string(&c - cases + 1);
    TestOpts opts;
    opts.shuffle = c.shuffle;
    opts.shuffle_seed = c.given;
    ZOLT_ASSERT(get_shuffle_seed(opts) == c.expected, row);
  }

  TestOpts from_clock;
  from_clock.shuffle = true;
  const std::uint64_t before = wall_clock_nanos().value();
  const std::optional<std::uint64_t> seed = get_shuffle_seed(from_clock);
  const std::uint64_t after = wall_clock_nanos().value();
  ZOLT_ASSERT(seed.has_value());
  ZOLT_ASSERT(before <= *seed && *seed <= after, "the wall clock in ns");
}

}  // namespace zolt::test::shuffling_tests
