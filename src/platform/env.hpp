// Environment variables. The process's arguments and the processor count
// are the system's to tell: platform/os.hpp.
#ifndef ZOLT_PLATFORM_ENV_HPP_
#define ZOLT_PLATFORM_ENV_HPP_

#include <functional>
#include <optional>
#include <string>

namespace zolt::test {

// The variable's value when it exists and is valid UTF-8 ("set").
std::optional<std::string> env_var(const char* name);

// Looks up an environment variable as env_var does. Code that reads settings
// takes one, so that tests can pass an environment of their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

}  // namespace zolt::test

#endif  // ZOLT_PLATFORM_ENV_HPP_
