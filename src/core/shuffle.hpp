// The seeded, reproducible shuffle of a run's tests.
#ifndef ZOLT_CORE_SHUFFLE_HPP_
#define ZOLT_CORE_SHUFFLE_HPP_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/options.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// The given seed; with --shuffle alone the wall clock in nanoseconds.
std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts);

// SipHash-1-3 (zero key) over the test count and the names of `tests`.
std::uint64_t calculate_names_hash(
    const std::vector<std::pair<TestId, TestDescAndFn>>& tests);

void shuffle_tests(std::uint64_t seed,
                   std::vector<std::pair<TestId, TestDescAndFn>>& tests);

// The order shuffle_tests gives tests with these names: position k holds the
// index of the name that goes k-th.
std::vector<std::size_t> shuffled_order(std::uint64_t seed,
                                        const std::vector<TestName>& names);

}  // namespace zolt::test

#endif  // ZOLT_CORE_SHUFFLE_HPP_
