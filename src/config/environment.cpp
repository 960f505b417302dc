#include "config/environment.hpp"

#include <optional>
#include <utility>

#include "platform/text.hpp"

namespace zolt::test {

namespace {

using Outcome = Result<std::monostate, std::string>;

// The first of the variables that is set, with its name.
std::optional<std::pair<const char*, std::string>> first_set(
    const EnvLookup& env, std::initializer_list<const char*> names) {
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
    if (!total && !index) continue;
    if (!total || !index) {
      return Err{std::string(total ? index_name : total_name) +
                 " is not set, but " + (total ? total_name : index_name) +
                 " is: a shard needs both"};
    }
    const auto n = parse_u64(*total);
    if (!n || n.value() == 0) return Err{positive_integer_error(total_name, *total)};
    const auto i = parse_u64(*index);
    if (!i) {
      return Err{std::string(index_name) + " is `" + *index +
                 "`, should be a number below " + total_name + "."};
    }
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
  if (!v || v->second.empty()) return std::nullopt;
  return std::move(v->second);
}

}  // namespace

Outcome apply_environment(TestOpts& opts, const EnvLookup& env) {
  if (auto r = read_shard(opts, env); !r) return r;
  if (auto filter = env("TESTBRIDGE_TEST_ONLY"); filter && !filter->empty()) {
    opts.filters.push_back(std::move(*filter));
  }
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
  opts.list_test_types = env("ZOLT_TEST_LIST_TEST_TYPE") == "1";
  return std::monostate{};
}

}  // namespace zolt::test
