// A terminal's description from the terminfo database: its names and its
// boolean, numeric and string capabilities, keyed by the short capability
// names ("colors", "setaf", "sgr0").
//
//   auto info = TermInfo::from_env();
//   if (info && info.value().strings.contains("setaf")) { ... }
//
// Loading never prints anything: callers that only want colour treat every
// error alike and fall back to plain output.
#ifndef ZOLT_TERM_TERMINFO_TERMINFO_HPP_
#define ZOLT_TERM_TERMINFO_TERMINFO_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "term/terminfo/searcher.hpp"

namespace zolt::test {

struct TermInfo {
  // Why no description could be loaded.
  struct Error {
    // TERM is unset or not valid UTF-8.
    struct TermNotSet {
      bool operator==(const TermNotSet&) const = default;
    };
    // The file exists but is not a description the parser accepts.
    struct MalformedTerminfo {
      std::string message;
      bool operator==(const MalformedTerminfo&) const = default;
    };
    // No file was found (not-found, "terminfo file not found"), or it could
    // not be opened.
    struct Io {
      IoError error;
    };
    std::variant<TermNotSet, MalformedTerminfo, Io> value;
  };

  // The names section split at "|": primary name, aliases, description.
  std::vector<std::string> names;
  // Only present booleans are kept; every value is true.
  std::unordered_map<std::string, bool> bools;
  std::unordered_map<std::string, std::uint32_t> numbers;
  // Without the terminating NUL; a cancelled capability is empty.
  std::unordered_map<std::string, std::string> strings;

  // The description of the terminal TERM names. When it cannot be loaded
  // and MSYSCON is "mintty.exe", the built-in description of that emulator.
  static Result<TermInfo, Error> from_env();
  static Result<TermInfo, Error> from_env(const TermEnv& env);
  // The description of the terminal `name`, searched for as the process's
  // environment (or `env`) says.
  static Result<TermInfo, Error> from_name(std::string_view name);
  static Result<TermInfo, Error> from_name(std::string_view name,
                                           const TermEnv& env);
  // The description in the compiled file at `path`.
  static Result<TermInfo, Error> from_path(const std::string& path);
};

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINFO_TERMINFO_HPP_
