// What the scheduler reports to the console, in the order things happen.
#ifndef ZOLT_CORE_EVENT_HPP_
#define ZOLT_CORE_EVENT_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "core/test_result.hpp"

namespace zolt::test {

struct TestEvent {
  // How many tests and benchmarks will run, and the shuffle seed if any.
  struct Filtered {
    std::size_t count;
    std::optional<std::uint64_t> shuffle_seed;
  };
  // The test is about to start. The descriptor is the scheduler's, valid
  // for the duration of the call.
  struct Wait {
    const TestDesc& desc;
    TestId id{};
    // Above 1 for a test that failed and starts again (ZOLT_TEST_RETRIES):
    // its result is still to come, and the console has shown its start.
    // `failed` is then the attempt before.
    std::uint32_t attempt = 1;
    const FailedAttempt* failed = nullptr;
  };
  struct Completed {
    explicit Completed(CompletedTest&& t) : test(std::move(t)) {}
    CompletedTest test;
  };
  // The test has been running for over 60 seconds.
  struct Timeout {
    TestDesc desc;
    TestId id{};
  };
  // How many tests and benchmarks the filters removed.
  struct FilteredOut {
    std::size_t count;
  };
  // A round of a repeated run (ZOLT_TEST_REPEAT) starts: round `round` of
  // at most `rounds`, with its own shuffle seed when the order is shuffled.
  struct Round {
    std::uint32_t round = 1;
    std::uint32_t rounds = 1;
    std::optional<std::uint64_t> shuffle_seed;
  };

  std::variant<Filtered, Wait, Completed, Timeout, FilteredOut, Round> value;

  // The test's result moved once, into the event: a result is large, and
  // moved from hand to hand for every test.
  static TestEvent completed(CompletedTest&& test) {
    return TestEvent{decltype(value){std::in_place_type<Completed>,
                                     std::move(test)}};
  }
};

}  // namespace zolt::test

#endif  // ZOLT_CORE_EVENT_HPP_
