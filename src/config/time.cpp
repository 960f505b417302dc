/*
 * Reads warn and critical limits for test times from the environment and judges measured times
 * against them. new_from_env starts from the struct's defaults and lets each variable that is set
 * replace one pair. warn_time and critical_time then pick a pair by test type, and is_warn and
 * is_critical compare with it. A malformed variable panics instead of returning an error, so
 * options are only handed out once each variable that was set has parsed.
 */
#include "config/time.hpp"

#include "platform/env.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"

namespace zolt::test {

namespace {

// Tests of unknown type are measured against fixed limits that no variable
// changes.
constexpr std::uint64_t UNKNOWN_WARN_SECS = 60;
constexpr std::uint64_t UNKNOWN_CRITICAL_SECS = 120;

}  // namespace

std::optional<TimeThreshold> TimeThreshold::from_env_var(
    std::string_view name) {
  return from_env_var(name, env_var);
}

std::optional<TimeThreshold> TimeThreshold::from_env_var(std::string_view name,
                                                         const EnvLookup& env) {
  const std::string var(name);
  const std::optional<std::string> value = env(var.c_str());
  // Unset is no error: new_from_env then keeps its default. An empty string from env, by contrast,
  // has no comma and panics below.
  if (!value) return std::nullopt;

  // Only the first comma splits: "50,100" gives "50" and "100", while "50,100,200" leaves
  // "100,200" for parse_u64 to judge.
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    panic_here("Duration variable " + var +
               " expected to have 2 numbers separated by comma, but got " +
               *value);
  }
  const auto millis = [&](std::string_view text) {
    auto n = parse_u64(text);
    if (!n) {
      panic_here("Duration value in variable " + var +
                 " is expected to be a number, but got " + std::string(text));
    }
    return n.value();
  };
  const std::string_view all = *value;
  const std::uint64_t warn = millis(all.substr(0, comma));
  const std::uint64_t critical = millis(all.substr(comma + 1));
  // Equal limits are accepted: with "100,100" a test reaches both at 100 ms.
  if (warn > critical) {
    panic_here(
        "Test execution warn time should be less or equal to the critical "
        "time");
  }
  return TimeThreshold{Duration::from_millis(warn),
                       Duration::from_millis(critical)};
}

TestTimeOptions TestTimeOptions::new_from_env(bool error_on_excess) {
  return new_from_env(error_on_excess, env_var);
}

TestTimeOptions TestTimeOptions::new_from_env(bool error_on_excess,
                                              const EnvLookup& env) {
  TestTimeOptions opts;
  opts.error_on_excess = error_on_excess;
  if (auto t = TimeThreshold::from_env_var("ZOLT_TEST_TIME_UNIT", env)) {
    opts.unit_threshold = *t;
  }
  if (auto t = TimeThreshold::from_env_var("ZOLT_TEST_TIME_INTEGRATION", env)) {
    opts.integration_threshold = *t;
  }
  if (auto t = TimeThreshold::from_env_var("ZOLT_TEST_TIME_DOCTEST", env)) {
    opts.doctest_threshold = *t;
  }
  return opts;
}

Duration TestTimeOptions::warn_time(const TestDesc& test) const {
  switch (test.test_type) {
    case TestType::Unit:
      return unit_threshold.warn;
    case TestType::Integration:
      return integration_threshold.warn;
    case TestType::Doc:
      return doctest_threshold.warn;
    case TestType::Unknown:
      return Duration::from_secs(UNKNOWN_WARN_SECS);
  }
  return Duration::from_secs(UNKNOWN_WARN_SECS);
}

Duration TestTimeOptions::critical_time(const TestDesc& test) const {
  switch (test.test_type) {
    case TestType::Unit:
      return unit_threshold.critical;
    case TestType::Integration:
      return integration_threshold.critical;
    case TestType::Doc:
      return doctest_threshold.critical;
    case TestType::Unknown:
      return Duration::from_secs(UNKNOWN_CRITICAL_SECS);
  }
  return Duration::from_secs(UNKNOWN_CRITICAL_SECS);
}

bool TestTimeOptions::is_warn(const TestDesc& test,
                              const TestExecTime& t) const {
  // The limit itself counts. With the default unit limits a test of exactly 50 ms is a warning,
  // and one of 100 ms is both warning and critical, so a caller that tells them apart must ask
  // is_critical first.
  return t >= warn_time(test);
}

bool TestTimeOptions::is_critical(const TestDesc& test,
                                  const TestExecTime& t) const {
  return t >= critical_time(test);
}

Instant get_default_test_timeout() {
  const std::optional<Instant> deadline =
      Instant::now().checked_add(Duration::from_secs(TEST_WARN_TIMEOUT_S));
  // checked_add yields nothing when the sum cannot be represented; the panic keeps the dereference
  // below from reading an empty optional.
  if (!deadline) panic_here("overflow when adding duration to instant");
  return *deadline;
}

std::string format_exec_time(const TestExecTime& t) {
  return format_fixed(t.as_secs_f64(), 3) + "s";
}

std::string format_suite_time(const TestSuiteExecTime& t) {
  return format_fixed(t.as_secs_f64(), 2) + "s";
}

}  // namespace zolt::test
