/*
 * Carries settings from environment variables into the run's options. apply_environment works on a
 * TestOpts already filled from the command line and adds to it or sets further fields, while
 * isolation_from_env builds a separate IsolationOptions from scratch. Both look variables up
 * through the `env` they are given and stop at the first malformed value, returning a message that
 * names the variable and quotes its text.
 */
#include "config/environment.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/text.hpp"

namespace zolt::test {

namespace {

using Outcome = Result<std::monostate, std::string>;

// The first of the variables that is set, with its name.
std::optional<std::pair<const char*, std::string>> first_set(
    const EnvLookup& env, std::initializer_list<const char*> names) {
  // The order of the names is their precedence. A variable set to an empty string still counts as
  // set and ends the search.
  for (const char* name : names) {
    if (auto v = env(name)) return std::pair{name, std::move(*v)};
  }
  return std::nullopt;
}

std::string positive_integer_error(const char* name, const std::string& v) {
  return std::string(name) + " is `" + v + "`, should be a positive integer.";
}

// TEST_TOTAL_SHARDS and TEST_SHARD_INDEX, or failing both the GoogleTest
// pair: shard INDEX of TOTAL runs test i of the sorted selection when
// i mod TOTAL is INDEX.
Outcome read_shard(TestOpts& opts, const EnvLookup& env) {
  const char* pairs[2][2] = {{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"},
                             {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}};
  for (const auto& [total_name, index_name] : pairs) {
    const std::optional<std::string> total = env(total_name);
    const std::optional<std::string> index = env(index_name);
    // The second pair is tried only when both variables of the first are unset. One half alone is
    // an error, even if the GoogleTest pair is complete.
    if (!total && !index) continue;
    if (!total || !index) {
      // Names the missing variable first and the present one second, hence the two opposite
      // choices on `total`.
      return Err{std::string(total ? index_name : total_name) +
                 " is not set, but " + (total ? total_name : index_name) +
                 " is: a shard needs both"};
    }
    const auto n = parse_u64(*total);
    // A total of 0 is refused along with unparsable text, since no index could lie below it.
    if (!n || n.value() == 0) return Err{positive_integer_error(total_name, *total)};
    const auto i = parse_u64(*index);
    if (!i) {
      return Err{std::string(index_name) + " is `" + *index +
                 "`, should be a number below " + total_name + "."};
    }
    // Indexes count from 0: with a total of 3, the values 0, 1 and 2 pass and 3 is rejected.
    if (i.value() >= n.value()) {
      return Err{std::string(index_name) + " is `" + *index +
                 "`, should be below " + total_name + " (" + *total + ")."};
    }
    opts.shard = ShardOptions{i.value(), n.value()};
    return std::monostate{};
  }
  return std::monostate{};
}

// A file variable, set to a path that is not empty.
std::optional<std::string> path_from(const EnvLookup& env,
                                     std::initializer_list<const char*> names) {
  auto v = first_set(env, names);
  // An empty path means no file and doesn't fall through to the next name: ZOLT_TEST_JUNIT_FILE
  // set to "" switches the report off even when XML_OUTPUT_FILE holds a path.
  if (!v || v->second.empty()) return std::nullopt;
  return std::move(v->second);
}

// A whole number from `min` to `max`; nothing for anything else.
std::optional<std::uint64_t> number_in(std::string_view text, std::uint64_t min,
                                       std::uint64_t max) {
  const auto n = parse_u64(text);
  if (!n || n.value() < min || n.value() > max) return std::nullopt;
  return n.value();
}

constexpr std::uint64_t MAX_U32 = 0xffff'ffff;

// ZOLT_TEST_REPEAT ("N" or "until-fail:N"), ZOLT_TEST_RETRIES ("N") and
// ZOLT_TEST_RETRIES_FAIL_ON_FLAKY ("0" or "1").
Outcome read_repeat(RepeatOptions& repeat, const EnvLookup& env) {
  if (auto v = env("ZOLT_TEST_REPEAT")) {
    constexpr std::string_view UNTIL_FAIL = "until-fail:";
    // A view into *v, so trimming the prefix leaves the full text intact for the error message.
    // "until-fail:100" becomes "100" here, giving 100 rounds with until_fail set.
    std::string_view rounds = *v;
    const bool until_fail = rounds.starts_with(UNTIL_FAIL);
    if (until_fail) rounds.remove_prefix(UNTIL_FAIL.size());
    const auto n = number_in(rounds, 1, MAX_U32);
    if (!n) {
      return Err{"ZOLT_TEST_REPEAT is `" + *v +
                 "`, should be a number of rounds from 1 to 4294967295, "
                 "alone or after `until-fail:` (such as `10` or "
                 "`until-fail:100`)."};
    }
    // The cast can't lose bits, because number_in has already capped the value at MAX_U32.
    repeat.rounds = static_cast<std::uint32_t>(*n);
    repeat.until_fail = until_fail;
  }
  if (auto v = env("ZOLT_TEST_RETRIES")) {
    // The limit is one below MAX_U32, so the retries plus the first run still fit in 32 bits:
    // 4294967294 + 1 = 4294967295. Zero is allowed and means no further run.
    const auto n = number_in(*v, 0, MAX_U32 - 1);
    if (!n) {
      return Err{"ZOLT_TEST_RETRIES is `" + *v +
                 "`, should be how many more times a failed test runs, a "
                 "number from 0 to 4294967294."};
    }
    repeat.retries = static_cast<std::uint32_t>(*n);
  }
  if (auto v = env("ZOLT_TEST_RETRIES_FAIL_ON_FLAKY")) {
    if (*v != "0" && *v != "1") {
      return Err{"ZOLT_TEST_RETRIES_FAIL_ON_FLAKY is `" + *v +
                 "`, should be 1 (a flaky test fails the run) or 0."};
    }
    repeat.fail_on_flaky = *v == "1";
  }
  return std::monostate{};
}

// ZOLT_TEST_SKIP_STATUS: the status of a run whose tests all skipped.
Outcome read_skip_status(TestOpts& opts, const EnvLookup& env) {
  const auto v = env("ZOLT_TEST_SKIP_STATUS");
  if (!v) return std::monostate{};
  const auto n = number_in(*v, 1, 255);
  // The test for an empty result has to come first, as *n is valid only when number_in accepted
  // the text. The range already excludes 0.
  if (!n || *n == 101) {
    return Err{"ZOLT_TEST_SKIP_STATUS is `" + *v +
               "`, should be an exit status from 1 to 255 other than 101."};
  }
  opts.skip_status = static_cast<int>(*n);
  return std::monostate{};
}

// ZOLT_TEST_TIMEOUT: a positive decimal number of seconds, without sign or
// exponent ("2.5", "30").
Outcome read_timeout(IsolationOptions& iso, const std::string& v) {
  // Text that doesn't parse becomes 0, so the check below rejects it together with a real zero.
  const double seconds = parse_decimal(v).value_or(0);
  // Written as !(seconds > 0) so that a NaN would fail too. The upper bound keeps the whole
  // seconds well within 64 bits, which the cast below relies on.
  if (!(seconds > 0) || seconds > 1e15) {
    return Err{"ZOLT_TEST_TIMEOUT is `" + v +
               "`, should be a positive number of seconds."};
  }
  const double whole = std::floor(seconds);
  // Splits the number into seconds and nanoseconds: 2.5 gives 2 and 500,000,000. The cap keeps the
  // nanosecond part below one full second.
  iso.timeout = Duration{static_cast<std::uint64_t>(whole),
                         static_cast<std::uint32_t>(
                             std::min((seconds - whole) * 1e9, 999'999'999.0))};
  // A positive value under a nanosecond, such as 0.0000000001, truncates to zero above; it is
  // raised to 1 ns so that an accepted timeout is never zero.
  if (*iso.timeout == Duration{}) iso.timeout = Duration::from_nanos(1);
  iso.timeout_text = format_shortest(seconds);
  return std::monostate{};
}

}  // namespace

Result<IsolationOptions, std::string> isolation_from_env(const EnvLookup& env) {
  IsolationOptions iso;
  // Any value except "0", even an empty one, turns isolation on; an unset variable keeps the
  // default of IsolationOptions.
  if (auto v = env("ZOLT_TEST_ISOLATE")) iso.isolate = *v != "0";
  if (auto v = env("ZOLT_TEST_TIMEOUT")) {
    if (auto r = read_timeout(iso, *v); !r) return Err{std::move(r).error()};
  }
  return iso;
}

// On an error the steps before it have already changed opts, so a caller should discard the
// options, as parse_opts_with_env does.
Outcome apply_environment(TestOpts& opts, const EnvLookup& env) {
  if (auto r = read_shard(opts, env); !r) return r;
  // Joins the filters from the command line instead of replacing them; an empty value adds
  // nothing.
  if (auto filter = env("TESTBRIDGE_TEST_ONLY"); filter && !filter->empty()) {
    opts.filters.push_back(std::move(*filter));
  }
  // Can only switch fail_fast on: any other value leaves the command line's choice. Unlike
  // --fail-fast, it doesn't depend on -Z.
  if (auto v = env("TESTBRIDGE_TEST_RUNNER_FAIL_FAST"); v && *v == "1") {
    opts.fail_fast = true;
  }
  opts.reports.junit_file =
      path_from(env, {"ZOLT_TEST_JUNIT_FILE", "XML_OUTPUT_FILE"});
  opts.reports.json_file = path_from(env, {"ZOLT_TEST_JSON_FILE"});
  opts.reports.shard_status_file =
      path_from(env, {"TEST_SHARD_STATUS_FILE", "GTEST_SHARD_STATUS_FILE"});
  opts.reports.premature_exit_file = path_from(env, {"TEST_PREMATURE_EXIT_FILE"});
  // Set by the CMake package's test discovery.
  opts.require_match = env("ZOLT_TEST_REQUIRE_MATCH") == "1";
  // Comparing the optional directly makes an unset variable false, and any text other than "1" is
  // false as well, without an error.
  opts.list_test_types = env("ZOLT_TEST_LIST_TEST_TYPE") == "1";
  if (auto r = read_repeat(opts.repeat, env); !r) return r;
  if (auto v = env("ZOLT_TEST_FRESH_THREADS")) {
    // Stricter than the switches above: a value other than "0" or "1" is an error, and an unset
    // variable leaves the field untouched.
    if (*v != "0" && *v != "1") {
      return Err{"ZOLT_TEST_FRESH_THREADS is `" + *v +
                 "`, should be 1 (every test on a new thread) or 0."};
    }
    opts.fresh_threads = *v == "1";
  }
  return read_skip_status(opts, env);
}

}  // namespace zolt::test
