/*
 * Copies the value out of the environment before checking it, and reports an unset variable and
 * invalid UTF-8 alike.
 */
#include "platform/env.hpp"

#include "platform/text.hpp"

#include <cstdlib>

namespace zolt::test {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

}  // namespace zolt::test
