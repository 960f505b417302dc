// Run settings that test schedulers pass through the environment: sharding,
// report files, a filter and fail-fast from Bazel's test protocol (and the
// variables GoogleTest reads for the same), so that a program runs under
// CTest, Bazel or a CI matrix with the command line it already has; and the
// hunt for flaky tests (rounds and retries), which asks for no new option.
#ifndef ZOLT_CONFIG_ENVIRONMENT_HPP_
#define ZOLT_CONFIG_ENVIRONMENT_HPP_

#include <string>

#include "config/options.hpp"
#include "platform/env.hpp"
#include "platform/result.hpp"

namespace zolt::test {

// Adds what the environment asks for to options parsed from the command
// line; an error names the variable that is wrong.
Result<std::monostate, std::string> apply_environment(TestOpts& opts,
                                                       const EnvLookup& env);

// ZOLT_TEST_ISOLATE and ZOLT_TEST_TIMEOUT, for a run; an error names the
// variable that is wrong.
Result<IsolationOptions, std::string> isolation_from_env(const EnvLookup& env);

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_ENVIRONMENT_HPP_
