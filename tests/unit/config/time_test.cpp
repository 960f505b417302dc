/*
 * Checks how time limits for tests are read from environment variables, applied to a test's type
 * and duration, and printed. The variables come from a map passed through lookup, so a row can
 * set, omit or garble one without touching the process environment. Bad values end in a panic,
 * which panic_message_of turns into text that is compared whole, so the wording is pinned down
 * too. The later tests build a TestTimeOptions from such a map and query it with descriptions that
 * differ only in their type.
 */
#include "config/time.hpp"

#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "test_support.hpp"
#include "zolt/test.hpp"

namespace config::time_tests {

using support::Env;
using support::lookup;
using support::panic_message_of;
using zolt::test::Duration;
using zolt::test::format_exec_time;
using zolt::test::format_suite_time;
using zolt::test::TestDesc;
using zolt::test::TestTimeOptions;
using zolt::test::TestType;
using zolt::test::TimeThreshold;

namespace {

Duration ms(std::uint64_t n) { return Duration::from_millis(n); }

// Seconds and nanoseconds are printed apart and without rounding, so two durations one nanosecond
// apart give different text: 1234 ms becomes "1s+234000000ns".
std::string show(const Duration& d) {
  return std::to_string(d.secs) + "s+" + std::to_string(d.nanos) + "ns";
}

// Turning the optional into text lets a missing threshold be compared, and printed on failure,
// like one that is present.
std::string show(const std::optional<TimeThreshold>& t) {
  if (!t) return "none";
  return show(t->warn) + "/" + show(t->critical);
}

TestDesc test_of_type(TestType type) {
  TestDesc d;
  d.name = zolt::test::TestName::static_name("t");
  d.test_type = type;
  return d;
}

// Must match the name spelled out in the expected messages of the first test, which do not build
// it from this constant.
const char* VAR_NAME = "ZOLT_TEST_TIME_UNIT";

}  // namespace

ZOLT_TEST(reads_a_threshold_from_a_variable) {
  struct Case {
    std::optional<std::string> value;  // nothing: the variable is unset
    std::optional<TimeThreshold> threshold;
    std::string panic;  // the expected panic message, if any
  };
  const std::string comma =
      "Duration variable ZOLT_TEST_TIME_UNIT expected to have 2 numbers "
      "separated by comma, but got ";
  const std::string number =
      "Duration value in variable ZOLT_TEST_TIME_UNIT is expected to be a "
      "number, but got ";
  const std::string order =
      "Test execution warn time should be less or equal to the critical time";
  // The text splits at the first comma only, so "1,2,3" fails on "2,3", and spaces are not
  // trimmed. Equal limits pass; only warn above critical is refused. 18446744073709551615 is the
  // largest 64-bit count of milliseconds and splits into 18446744073709551 s and 615 ms; one more
  // no longer fits and is reported as not being a number.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"500,2000", TimeThreshold{ms(500), ms(2000)}, ""},
      {"100,100", TimeThreshold{ms(100), ms(100)}, ""},
      {"+5,+6", TimeThreshold{ms(5), ms(6)}, ""},
      {"0,0", TimeThreshold{ms(0), ms(0)}, ""},
      {"1234,98765", TimeThreshold{{1, 234'000'000}, {98, 765'000'000}}, ""},
      {"18446744073709551615,18446744073709551615",
       TimeThreshold{{18446744073709551, 615'000'000},
                     {18446744073709551, 615'000'000}},
       ""},
      {"200,100", std::nullopt, order},
      {"5, 6", std::nullopt, number + " 6"},
      {" 5,6", std::nullopt, number + " 5"},
      {"5", std::nullopt, comma + "5"},
      {"", std::nullopt, comma},
      {",", std::nullopt, number},
      {"5,", std::nullopt, number},
      {"x,1", std::nullopt, number + "x"},
      {"1,2,3", std::nullopt, number + "2,3"},
      {"-1,2", std::nullopt, number + "-1"},
      {"1,18446744073709551616", std::nullopt, number + "18446744073709551616"},
      // The first text is checked first; the order last.
      {"9,x", std::nullopt, number + "x"},
      {"x,y", std::nullopt, number + "x"},
  };
  for (const Case& c : cases) {
    Env env;
    if (c.value) env[VAR_NAME] = *c.value;
    // Quotes keep an empty value, shown as "", apart from a variable that is not set at all; the
    // two rows expect different outcomes.
    const std::string label = c.value ? "\"" + *c.value + "\"" : "unset";
    std::optional<TimeThreshold> got;
    const auto panic = panic_message_of(
        [&] { got = TimeThreshold::from_env_var(VAR_NAME, lookup(env)); });
    ZOLT_ASSERT_EQ(panic.value_or(""), c.panic, label);
    // A row that expects a panic leaves nothing in `got`, so only the message is compared there.
    if (c.panic.empty()) ZOLT_ASSERT_EQ(show(got), show(c.threshold), label);
  }
}

ZOLT_TEST(unset_variables_keep_the_defaults) {
  // One variable is set and two are not, which shows that a threshold is replaced on its own while
  // its neighbours keep their defaults.
  const TestTimeOptions defaults = TestTimeOptions::new_from_env(
      false, lookup({{"ZOLT_TEST_TIME_INTEGRATION", "1,2"}}));
  ZOLT_ASSERT(!defaults.error_on_excess);
  ZOLT_ASSERT(defaults.unit_threshold == (TimeThreshold{ms(50), ms(100)}));
  ZOLT_ASSERT(defaults.integration_threshold == (TimeThreshold{ms(1), ms(2)}));
  ZOLT_ASSERT(defaults.doctest_threshold == (TimeThreshold{ms(500), ms(1000)}));

  const TestTimeOptions all = TestTimeOptions::new_from_env(
      true, lookup({{"ZOLT_TEST_TIME_UNIT", "1,2"},
                    {"ZOLT_TEST_TIME_INTEGRATION", "3,4"},
                    {"ZOLT_TEST_TIME_DOCTEST", "5,6"}}));
  ZOLT_ASSERT(all.error_on_excess);
  ZOLT_ASSERT(all.unit_threshold == (TimeThreshold{ms(1), ms(2)}));
  ZOLT_ASSERT(all.integration_threshold == (TimeThreshold{ms(3), ms(4)}));
  ZOLT_ASSERT(all.doctest_threshold == (TimeThreshold{ms(5), ms(6)}));
}

ZOLT_TEST(variables_are_read_unit_then_integration_then_doctest) {
  // All three values are bad, so the variable named in the message is the one that was read first.
  const auto panic = panic_message_of([] {
    TestTimeOptions::new_from_env(false,
                                  lookup({{"ZOLT_TEST_TIME_UNIT", "x,1"},
                                          {"ZOLT_TEST_TIME_INTEGRATION", "y,1"},
                                          {"ZOLT_TEST_TIME_DOCTEST", "z,1"}}));
  });
  ZOLT_ASSERT_EQ(panic.value_or(""),
                 std::string("Duration value in variable ZOLT_TEST_TIME_UNIT "
                             "is expected to be a number, but got x"));
  // With the unit variable unset, reading moves on to integration. Its text has no comma, so the
  // complaint is about the missing second number and not about "y" being no number.
  const auto second = panic_message_of([] {
    TestTimeOptions::new_from_env(false,
                                  lookup({{"ZOLT_TEST_TIME_INTEGRATION", "y"},
                                          {"ZOLT_TEST_TIME_DOCTEST", "z"}}));
  });
  ZOLT_ASSERT_EQ(second.value_or(""),
                 std::string("Duration variable ZOLT_TEST_TIME_INTEGRATION "
                             "expected to have 2 numbers separated by comma, "
                             "but got y"));
}

ZOLT_TEST(thresholds_include_their_limits) {
  struct Case {
    TestType type;
    Duration time;
    bool warn;
    bool critical;
  };
  // Only doctests get their own limits here, with warn equal to critical, so they go from neither
  // at 699 ms to both at 700 ms. Unit and integration rows rely on the defaults.
  const TestTimeOptions opts = TestTimeOptions::new_from_env(
      false, lookup({{"ZOLT_TEST_TIME_DOCTEST", "700,700"}}));
  // Limits are tried at the exact value and just below it. 49'999'999 ns is one nanosecond short
  // of the 50 ms unit limit and must not warn, which would fail if times were rounded to
  // milliseconds before the comparison.
  const Case cases[] = {
      {TestType::Unit, ms(0), false, false},
      {TestType::Unit, {0, 49'999'999}, false, false},
      {TestType::Unit, ms(50), true, false},
      {TestType::Unit, {0, 99'999'999}, true, false},
      {TestType::Unit, ms(100), true, true},
      {TestType::Unit, Duration::from_secs(3600), true, true},
      {TestType::Integration, ms(499), false, false},
      {TestType::Integration, ms(500), true, false},
      {TestType::Integration, ms(999), true, false},
      {TestType::Integration, ms(1000), true, true},
      {TestType::Doc, ms(699), false, false},
      {TestType::Doc, ms(700), true, true},
      {TestType::Unknown, {59, 999'999'999}, false, false},
      {TestType::Unknown, Duration::from_secs(60), true, false},
      {TestType::Unknown, {119, 999'999'999}, true, false},
      {TestType::Unknown, Duration::from_secs(120), true, true},
  };
  for (const Case& c : cases) {
    const TestDesc desc = test_of_type(c.type);
    const std::string label = "type " +
                              std::to_string(static_cast<int>(c.type)) + ", " +
                              show(c.time);
    ZOLT_ASSERT_EQ(opts.is_warn(desc, c.time), c.warn, label);
    ZOLT_ASSERT_EQ(opts.is_critical(desc, c.time), c.critical, label);
  }
}

ZOLT_TEST(unknown_tests_use_fixed_limits) {
  // The three variables are set to values far from 60 and 120 seconds, so the limits of an unknown
  // test cannot have come from any of them. The unit checks at the end show that the variables did
  // take effect.
  const TestTimeOptions opts = TestTimeOptions::new_from_env(
      true, lookup({{"ZOLT_TEST_TIME_UNIT", "1,2"},
                    {"ZOLT_TEST_TIME_INTEGRATION", "1,2"},
                    {"ZOLT_TEST_TIME_DOCTEST", "1,2"}}));
  const TestDesc unknown = test_of_type(TestType::Unknown);
  ZOLT_ASSERT(opts.warn_time(unknown) == Duration::from_secs(60));
  ZOLT_ASSERT(opts.critical_time(unknown) == Duration::from_secs(120));
  const TestDesc unit = test_of_type(TestType::Unit);
  ZOLT_ASSERT(opts.warn_time(unit) == ms(1));
  ZOLT_ASSERT(opts.critical_time(unit) == ms(2));
}

ZOLT_TEST(formats_test_and_suite_times) {
  struct Case {
    Duration time;
    std::string exec;
    std::string suite;
  };
  // Times are rounded to the nearest printed digit, not cut off: 5.6 ms gives "0.006s" and
  // "0.01s", and 59.999 s gives "60.00s" as a suite time. Seconds are never carried into minutes
  // or hours, so an hour prints as 3600.
  const Case cases[] = {
      {{0, 0}, "0.000s", "0.00s"},
      {ms(1500), "1.500s", "1.50s"},
      {ms(2), "0.002s", "0.00s"},
      {ms(59'999), "59.999s", "60.00s"},
      {{0, 999'999'999}, "1.000s", "1.00s"},
      {{0, 1'234'567}, "0.001s", "0.00s"},
      {{0, 5'600'000}, "0.006s", "0.01s"},
      {Duration::from_secs(3600), "3600.000s", "3600.00s"},
      {{123, 456'000'000}, "123.456s", "123.46s"},
  };
  for (const Case& c : cases) {
    ZOLT_ASSERT_EQ(format_exec_time(c.time), c.exec, show(c.time));
    ZOLT_ASSERT_EQ(format_suite_time(c.time), c.suite, show(c.time));
  }
}

ZOLT_TEST(default_timeout_is_sixty_seconds_from_now) {
  // The timeout is taken between two clock readings, so it lies at least 60 s after the first and
  // at most 60 s after the second. This needs no tolerance however slowly the test runs, but the
  // three calls must stay in this order.
  const auto before = zolt::test::Instant::now();
  const auto timeout = zolt::test::get_default_test_timeout();
  const auto after = zolt::test::Instant::now();
  ZOLT_ASSERT(timeout.since(before) >= Duration::from_secs(60));
  ZOLT_ASSERT(timeout.since(after) <= Duration::from_secs(60));
}

}  // namespace config::time_tests
