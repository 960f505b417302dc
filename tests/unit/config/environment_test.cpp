/*
 * Feeds sets of environment variables to apply_environment and isolation_from_env and compares the
 * options, or the exact error text, that come back. The variables are written out as an Env and
 * passed through lookup, so no test sets them in its own process. In the tables with an error
 * column, a null error means the row must be accepted and its options compared; otherwise the call
 * must fail with that message. Options start fresh for each row, so nothing carries over from one
 * row to the next.
 */
#include "config/environment.hpp"

#include <zolt/test.hpp>

#include <optional>
#include <string>

#include "test_support.hpp"

namespace zolt::test::environment_tests {

using config::support::Env;
using config::support::lookup;

// `error` decides how a row is judged. `shard` is compared only when `error` is null, and
// std::nullopt then means that the variables are accepted but ask for no shard; in refused rows it
// merely fills the position.
struct Row {
  const char* what;
  Env env;
  std::optional<ShardOptions> shard;  // when the row is accepted
  const char* error = nullptr;        // when it is not
};

ZOLT_TEST(shards_come_from_either_pair_of_variables_or_are_refused_by_name) {
  // ShardOptions holds the index first and the total second, the reverse of the order in which the
  // variables are listed here. The index counts from 0, so with a total of 3 the last valid one is
  // 2, and 3 is refused. A total of 0 is reported as the total's error, although index 0 is not
  // below it either. An index of -1 gets a different message from 3: it is not accepted as a
  // number at all, so the total is not quoted.
  const Row rows[] = {
      {"no variables: no shard", {}, std::nullopt},
      {"Bazel's pair", {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}},
       ShardOptions{2, 3}},
      {"GoogleTest's pair",
       {{"GTEST_TOTAL_SHARDS", "4"}, {"GTEST_SHARD_INDEX", "0"}},
       ShardOptions{0, 4}},
      {"Bazel's pair wins",
       {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"},
        {"GTEST_TOTAL_SHARDS", "9"}, {"GTEST_SHARD_INDEX", "8"}},
       ShardOptions{1, 2}},
      {"a plus sign, as numbers take it",
       {{"TEST_TOTAL_SHARDS", "+2"}, {"TEST_SHARD_INDEX", "+0"}},
       ShardOptions{0, 2}},
      {"the index alone",
       {{"TEST_SHARD_INDEX", "0"}},
       std::nullopt,
       "TEST_TOTAL_SHARDS is not set, but TEST_SHARD_INDEX is: a shard needs "
       "both"},
      {"the total alone",
       {{"GTEST_TOTAL_SHARDS", "2"}},
       std::nullopt,
       "GTEST_SHARD_INDEX is not set, but GTEST_TOTAL_SHARDS is: a shard needs "
       "both"},
      {"no shards at all",
       {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
       std::nullopt,
       "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {"a total that is no number",
       {{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
       std::nullopt,
       "TEST_TOTAL_SHARDS is `three`, should be a positive integer."},
      {"an index past the end",
       {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
       std::nullopt,
       "TEST_SHARD_INDEX is `3`, should be below TEST_TOTAL_SHARDS (3)."},
      {"a negative index",
       {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
       std::nullopt,
       "TEST_SHARD_INDEX is `-1`, should be a number below TEST_TOTAL_SHARDS."},
  };
  for (const Row& row : rows) {
    TestOpts opts;
    auto r = apply_environment(opts, lookup(row.env));
    if (row.error != nullptr) {
      ZOLT_ASSERT(!r, row.what);
      ZOLT_ASSERT_EQ(r.error(), std::string(row.error), row.what);
    } else {
      ZOLT_ASSERT(static_cast<bool>(r), row.what);
      // Compares two optionals: in the row without variables this also proves that no shard was
      // made up.
      ZOLT_ASSERT(opts.shard == row.shard, row.what);
    }
  }
}

ZOLT_TEST(bazel_variables_add_a_filter_fail_fast_and_the_report_files) {
  TestOpts opts;
  // A filter set beforehand shows that the one from the environment is appended after it and does
  // not replace it.
  opts.filters = {"given"};
  const Env env = {{"TESTBRIDGE_TEST_ONLY", "net::"},
                   {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"},
                   {"XML_OUTPUT_FILE", "/out/test.xml"},
                   {"TEST_SHARD_STATUS_FILE", "/out/status"},
                   {"TEST_PREMATURE_EXIT_FILE", "/out/premature"},
                   {"ZOLT_TEST_JSON_FILE", "/out/events.json"}};
  ZOLT_ASSERT(static_cast<bool>(apply_environment(opts, lookup(env))));
  // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
  ZOLT_ASSERT((opts.filters == std::vector<std::string>{"given", "net::"}));
  ZOLT_ASSERT(opts.fail_fast);
  ZOLT_ASSERT(opts.reports.junit_file == "/out/test.xml");
  ZOLT_ASSERT(opts.reports.json_file == "/out/events.json");
  ZOLT_ASSERT(opts.reports.shard_status_file == "/out/status");
  ZOLT_ASSERT(opts.reports.premature_exit_file == "/out/premature");
}

ZOLT_TEST(our_junit_variable_wins_and_empty_values_ask_for_nothing) {
  TestOpts opts;
  // Both report variables are set, to show which one wins. An empty filter or JSON path counts as
  // not given, and "0" leaves fail-fast off; none of these is an error.
  const Env env = {{"XML_OUTPUT_FILE", "/bazel.xml"},
                   {"ZOLT_TEST_JUNIT_FILE", "/mine.xml"},
                   {"TESTBRIDGE_TEST_ONLY", ""},
                   {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"},
                   {"ZOLT_TEST_JSON_FILE", ""}};
  ZOLT_ASSERT(static_cast<bool>(apply_environment(opts, lookup(env))));
  ZOLT_ASSERT(opts.reports.junit_file == "/mine.xml");
  ZOLT_ASSERT(!opts.reports.json_file.has_value());
  // An empty TESTBRIDGE_TEST_ONLY must not end up in the list as an empty string, so the list has
  // no elements at all.
  ZOLT_ASSERT(opts.filters.empty());
  ZOLT_ASSERT(!opts.fail_fast);
}

ZOLT_TEST(the_cmake_package_variables_ask_with_1_only) {
  struct FlagRow {
    const char* value;  // nullptr: unset
    bool on;
  };
  // Values other than "1" quietly mean off, even "yes". ZOLT_TEST_RETRIES_FAIL_ON_FLAKY is
  // stricter and refuses "yes" with an error.
  const FlagRow rows[] = {{nullptr, false}, {"1", true}, {"0", false},
                          {"", false}, {"yes", false}};
  for (const FlagRow& row : rows) {
    // A std::string cannot be built from a null pointer, so the unset row needs a label of its
    // own.
    const std::string what = row.value ? row.value : "(unset)";
    Env env;
    // For the unset row `env` stays empty, which keeps it distinct from the row whose variables
    // are present with an empty value.
    if (row.value != nullptr) {
      // Both variables get the same value, so one row checks both flags.
      env = {{"ZOLT_TEST_REQUIRE_MATCH", row.value},
             {"ZOLT_TEST_LIST_TEST_TYPE", row.value}};
    }
    TestOpts opts;
    ZOLT_ASSERT(static_cast<bool>(apply_environment(opts, lookup(env))));
    ZOLT_ASSERT_EQ(opts.require_match, row.on, what);
    ZOLT_ASSERT_EQ(opts.list_test_types, row.on, what);
  }
}

ZOLT_TEST(rounds_retries_and_the_skip_status_are_read_or_refused_by_name) {
  // The defaults let accepted rows stop early: without an error the row must succeed, and without
  // a status `skip_status` must stay unset. In refused rows `repeat` and `skip_status` are only
  // placeholders and are not compared.
  struct RepeatRow {
    const char* what;
    Env env;
    RepeatOptions repeat = {};                     // when accepted
    std::optional<int> skip_status = std::nullopt;  // likewise
    const char* error = nullptr;                    // when it is not
  };
  // RepeatOptions lists the rounds, whether to stop at the first failing round, the retries, and
  // whether a flaky test fails the run. Retries alone thus leave one round: {1, false, 2, true}.
  // Rounds go up to 4294967295, the largest 32-bit count, and 4294967296 is refused rather than
  // wrapped to 0. Retries stop one lower, so the first run plus all retries still comes to
  // 4294967295. An empty retry count is an error, unlike the empty filter and JSON path above.
  const RepeatRow rows[] = {
      {"nothing asked: one round, no retry", {}, RepeatOptions{}},
      {"ten rounds", {{"ZOLT_TEST_REPEAT", "10"}}, RepeatOptions{10, false}},
      {"until a round fails",
       {{"ZOLT_TEST_REPEAT", "until-fail:100"}},
       RepeatOptions{100, true}},
      {"retries and flaky tests failing the run",
       {{"ZOLT_TEST_RETRIES", "2"}, {"ZOLT_TEST_RETRIES_FAIL_ON_FLAKY", "1"}},
       RepeatOptions{1, false, 2, true}},
      {"no retry, said outright",
       {{"ZOLT_TEST_RETRIES", "0"}, {"ZOLT_TEST_RETRIES_FAIL_ON_FLAKY", "0"}},
       RepeatOptions{}},
      {"the largest counts",
       {{"ZOLT_TEST_REPEAT", "4294967295"}, {"ZOLT_TEST_RETRIES", "4294967294"}},
       RepeatOptions{4294967295u, false, 4294967294u}},
      {"CTest's skip status", {{"ZOLT_TEST_SKIP_STATUS", "77"}},
       RepeatOptions{}, 77},
      {"no rounds at all",
       {{"ZOLT_TEST_REPEAT", "0"}},
       {}, std::nullopt,
       "ZOLT_TEST_REPEAT is `0`, should be a number of rounds from 1 to "
       "4294967295, alone or after `until-fail:` (such as `10` or "
       "`until-fail:100`)."},
      {"a word", {{"ZOLT_TEST_REPEAT", "forever"}}, {}, std::nullopt,
       "ZOLT_TEST_REPEAT is `forever`, should be a number of rounds from 1 to "
       "4294967295, alone or after `until-fail:` (such as `10` or "
       "`until-fail:100`)."},
      {"until-fail without a count",
       {{"ZOLT_TEST_REPEAT", "until-fail"}}, {}, std::nullopt,
       "ZOLT_TEST_REPEAT is `until-fail`, should be a number of rounds from "
       "1 to 4294967295, alone or after `until-fail:` (such as `10` or "
       "`until-fail:100`)."},
      {"more rounds than a count holds",
       {{"ZOLT_TEST_REPEAT", "until-fail:4294967296"}}, {}, std::nullopt,
       "ZOLT_TEST_REPEAT is `until-fail:4294967296`, should be a number of "
       "rounds from 1 to 4294967295, alone or after `until-fail:` (such as "
       "`10` or `until-fail:100`)."},
      {"negative retries", {{"ZOLT_TEST_RETRIES", "-1"}}, {}, std::nullopt,
       "ZOLT_TEST_RETRIES is `-1`, should be how many more times a failed "
       "test runs, a number from 0 to 4294967294."},
      {"an empty retry count", {{"ZOLT_TEST_RETRIES", ""}}, {}, std::nullopt,
       "ZOLT_TEST_RETRIES is ``, should be how many more times a failed test "
       "runs, a number from 0 to 4294967294."},
      {"a yes for a flag of 0 and 1",
       {{"ZOLT_TEST_RETRIES_FAIL_ON_FLAKY", "yes"}}, {}, std::nullopt,
       "ZOLT_TEST_RETRIES_FAIL_ON_FLAKY is `yes`, should be 1 (a flaky test "
       "fails the run) or 0."},
      {"the status of a failed run", {{"ZOLT_TEST_SKIP_STATUS", "101"}}, {},
       std::nullopt,
       "ZOLT_TEST_SKIP_STATUS is `101`, should be an exit status from 1 to "
       "255 other than 101."},
      {"the status of a passed run", {{"ZOLT_TEST_SKIP_STATUS", "0"}}, {},
       std::nullopt,
       "ZOLT_TEST_SKIP_STATUS is `0`, should be an exit status from 1 to 255 "
       "other than 101."},
      {"a status no process can have", {{"ZOLT_TEST_SKIP_STATUS", "256"}}, {},
       std::nullopt,
       "ZOLT_TEST_SKIP_STATUS is `256`, should be an exit status from 1 to "
       "255 other than 101."},
  };
  for (const RepeatRow& row : rows) {
    TestOpts opts;
    auto r = apply_environment(opts, lookup(row.env));
    if (row.error != nullptr) {
      ZOLT_ASSERT(!r, row.what);
      ZOLT_ASSERT_EQ(r.error(), std::string(row.error), row.what);
    } else {
      ZOLT_ASSERT(static_cast<bool>(r), row.what);
      ZOLT_ASSERT(opts.repeat == row.repeat, row.what);
      // Checked for every accepted row, so a row that only sets rounds or retries also proves that
      // no skip status appears.
      ZOLT_ASSERT(opts.skip_status == row.skip_status, row.what);
    }
  }
}

// Isolation is read for a run alone: a listing never looks at it, so its
// errors are not apply_environment's.
ZOLT_TEST(isolation_settings_read_back_or_are_refused_by_name) {
  // `error` holds only the rejected value here, not the whole message, because the rest of the
  // text is the same in every refused row.
  struct IsolationRow {
    const char* what;
    Env env;
    IsolationOptions expected;  // when the row is accepted
    const char* error = nullptr;
  };
  // Builds the expected result for a time limit: the duration and the text it is shown as. The
  // other fields keep their defaults, so the comparison also fails if a timeout changes the
  // isolation setting.
  const auto limit = [](Duration d, const char* text) {
    IsolationOptions iso;
    iso.timeout = d;
    iso.timeout_text = text;
    return iso;
  };
  const auto isolate = [](bool on) {
    IsolationOptions iso;
    iso.isolate = on;
    return iso;
  };
  // Begins with the backtick that closes the quoted value.
  const char* const not_seconds = "`, should be a positive number of seconds.";
  // A limit is made of digits with at most one point; signs and exponents are refused. Duration
  // takes seconds and nanoseconds, so "2.5" is {2, 500'000'000}. The text is rewritten, not
  // copied: "007.50" becomes "7.5" and ".5" becomes "0.5". A tenth of a nanosecond is raised to 1
  // ns, since rounding down would turn a positive limit into zero, yet its text keeps the value
  // asked for. The last row is all digits and still refused, so there is an upper bound too, with
  // the same message.
  const IsolationRow rows[] = {
      {"nothing set", {}, {}},
      {"isolation off", {{"ZOLT_TEST_ISOLATE", "0"}}, isolate(false)},
      {"isolation on", {{"ZOLT_TEST_ISOLATE", "1"}}, isolate(true)},
      {"anything but 0 is on", {{"ZOLT_TEST_ISOLATE", ""}}, isolate(true)},
      {"a decimal limit", {{"ZOLT_TEST_TIMEOUT", "2.5"}},
       limit(Duration{2, 500'000'000}, "2.5")},
      {"whole seconds", {{"ZOLT_TEST_TIMEOUT", "30"}},
       limit(Duration::from_secs(30), "30")},
      {"a point at either end", {{"ZOLT_TEST_TIMEOUT", ".5"}},
       limit(Duration::from_millis(500), "0.5")},
      {"shown as the shortest decimal", {{"ZOLT_TEST_TIMEOUT", "007.50"}},
       limit(Duration{7, 500'000'000}, "7.5")},
      {"less than a nanosecond is one", {{"ZOLT_TEST_TIMEOUT", "0.0000000001"}},
       limit(Duration::from_nanos(1), "0.0000000001")},
      {"zero", {{"ZOLT_TEST_TIMEOUT", "0"}}, {}, "0"},
      {"a word", {{"ZOLT_TEST_TIMEOUT", "soon"}}, {}, "soon"},
      {"a sign", {{"ZOLT_TEST_TIMEOUT", "-1"}}, {}, "-1"},
      {"an exponent", {{"ZOLT_TEST_TIMEOUT", "1e3"}}, {}, "1e3"},
      {"two points", {{"ZOLT_TEST_TIMEOUT", "1..2"}}, {}, "1..2"},
      {"a point alone", {{"ZOLT_TEST_TIMEOUT", "."}}, {}, "."},
      {"empty", {{"ZOLT_TEST_TIMEOUT", ""}}, {}, ""},
      {"beyond any clock", {{"ZOLT_TEST_TIMEOUT", "2000000000000000"}}, {},
       "2000000000000000"},
  };
  for (const IsolationRow& row : rows) {
    auto r = isolation_from_env(lookup(row.env));
    if (row.error != nullptr) {
      ZOLT_ASSERT(!r, row.what);
      // The std::string in the middle makes the joins work, as two character pointers cannot be
      // added. For the empty value the message reads "ZOLT_TEST_TIMEOUT is ``, should be a
      // positive number of seconds."
      ZOLT_ASSERT_EQ(r.error(), "ZOLT_TEST_TIMEOUT is `" +
                                    std::string(row.error) + not_seconds,
                     row.what);
    } else {
      ZOLT_ASSERT(static_cast<bool>(r), row.what);
      // The whole struct is compared, so the row with nothing set also pins down the defaults.
      ZOLT_ASSERT(r.value() == row.expected, row.what);
    }
  }
}

}  // namespace zolt::test::environment_tests
