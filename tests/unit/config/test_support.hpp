// Stand-ins shared by the configuration tests: an environment held in a
// map, writers that collect or refuse text, and a way to observe a panic
// without ending the test.
#ifndef ZOLT_TESTS_UNIT_CONFIG_TEST_SUPPORT_HPP_
#define ZOLT_TESTS_UNIT_CONFIG_TEST_SUPPORT_HPP_

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/env.hpp"
#include "platform/io.hpp"
#include "platform/panic.hpp"
#include "platform/result.hpp"

namespace config::support {

using Env = std::map<std::string, std::string>;

// Only the variables in `env` are set; the real environment is never read.
inline zolt::test::EnvLookup lookup(Env env) {
  return
      [env = std::move(env)](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      };
}

class StringWriter final : public zolt::test::Writer {
 public:
  zolt::test::IoResult<std::size_t> write(std::string_view bytes) override {
    ++writes;
    text.append(bytes);
    return bytes.size();
  }
  zolt::test::IoResult<> flush() override { return {}; }

  std::string text;
  int writes = 0;
};

// Every write fails as a write to a closed pipe does.
class FailingWriter final : public zolt::test::Writer {
 public:
  zolt::test::IoResult<std::size_t> write(std::string_view) override {
    ++writes;
    return zolt::test::Err{zolt::test::IoError{
        std::error_code(EPIPE, std::generic_category()), ""}};
  }
  zolt::test::IoResult<> flush() override { return {}; }

  int writes = 0;
};

// The message `fn` panicked with, or nothing when it returned.
inline std::optional<std::string> panic_message_of(
    const std::function<void()>& fn) {
  try {
    fn();
  } catch (const zolt::test::PanicException& e) {
    return e.message();
  }
  return std::nullopt;
}

}  // namespace config::support

#endif  // ZOLT_TESTS_UNIT_CONFIG_TEST_SUPPORT_HPP_
