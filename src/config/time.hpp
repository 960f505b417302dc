// Execution-time thresholds and the text forms of test and suite times.
#ifndef ZOLT_CONFIG_TIME_HPP_
#define ZOLT_CONFIG_TIME_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// How long a test ran, shown as "{:.3}s", and how long a run took, shown
// as "{:.2}s".
using TestExecTime = Duration;
using TestSuiteExecTime = Duration;

// A test still running this many seconds after it started is reported.
inline constexpr std::uint64_t TEST_WARN_TIMEOUT_S = 60;

// A test's time is a warning from `warn` on and critical from `critical` on.
struct TimeThreshold {
  Duration warn;
  Duration critical;

  // The threshold in variable `name` ("WARN_MS,CRITICAL_MS"), or nothing when
  // the variable is not set. Panics on a malformed value.
  static std::optional<TimeThreshold> from_env_var(std::string_view name);
  static std::optional<TimeThreshold> from_env_var(std::string_view name,
                                                   const EnvLookup& env);
  bool operator==(const TimeThreshold&) const = default;
};

struct TestTimeOptions {
  bool error_on_excess = false;
  TimeThreshold unit_threshold{Duration::from_millis(50),
                               Duration::from_millis(100)};
  TimeThreshold integration_threshold{Duration::from_millis(500),
                                      Duration::from_millis(1000)};
  TimeThreshold doctest_threshold{Duration::from_millis(500),
                                  Duration::from_millis(1000)};

  // Reads ZOLT_TEST_TIME_UNIT, _INTEGRATION and _DOCTEST, in that order.
  static TestTimeOptions new_from_env(bool error_on_excess);
  static TestTimeOptions new_from_env(bool error_on_excess,
                                      const EnvLookup& env);

  Duration warn_time(const TestDesc& test) const;
  Duration critical_time(const TestDesc& test) const;
  bool is_warn(const TestDesc& test, const TestExecTime& t) const;
  bool is_critical(const TestDesc& test, const TestExecTime& t) const;
  bool operator==(const TestTimeOptions&) const = default;
};

// When a test started now is reported as running for too long: 60 seconds
// from now.
Instant get_default_test_timeout();

// "1.500s": seconds with three decimals.
std::string format_exec_time(const TestExecTime& t);
// "1.50s": seconds with two decimals.
std::string format_suite_time(const TestSuiteExecTime& t);

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_TIME_HPP_
