/*
 * Reads the environment afresh on each call and lets the variable take precedence over the
 * processor count.
 */
#include "core/concurrency.hpp"

#include <optional>
#include <string>

#include "platform/env.hpp"
#include "platform/os.hpp"
#include "platform/panic.hpp"
#include "platform/text.hpp"

namespace zolt::test {

std::size_t get_concurrency() {
  if (const std::optional<std::string> value = env_var("ZOLT_TEST_THREADS")) {
    const auto n = parse_u64(*value);
    // Zero parses as a number, so it is refused separately: the variable can never yield 0.
    if (!n || n.value() == 0) {
      panic_here("ZOLT_TEST_THREADS is `" + *value +
                 "`, should be a positive integer.");
    }
    return static_cast<std::size_t>(n.value());
  }
  return available_parallelism().value_or(1);
}

}  // namespace zolt::test
