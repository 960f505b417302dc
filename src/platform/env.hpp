// Environment variables, process arguments and the processor count.
#ifndef ZOLT_PLATFORM_ENV_HPP_
#define ZOLT_PLATFORM_ENV_HPP_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::test {

// The variable's value when it exists and is valid UTF-8 ("set").
std::optional<std::string> env_var(const char* name);

// Looks up an environment variable as env_var does. Code that reads settings
// takes one, so that tests can pass an environment of their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's arguments as the kernel holds them, program path first.
std::vector<std::string> raw_process_args();

// Processors this process may run on, or nothing when unknown.
std::optional<std::size_t> available_parallelism() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_ENV_HPP_
