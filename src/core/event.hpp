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
  };
  struct Completed {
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

  std::variant<Filtered, Wait, Completed, Timeout, FilteredOut> value;
};

}  // namespace zolt::test

#endif  // ZOLT_CORE_EVENT_HPP_
