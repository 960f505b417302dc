// A small command-line option parser: flags, single-value options and
// repeatable options with short and long names; free arguments; "--".
#ifndef ZOLT_CONFIG_GETOPTS_HPP_
#define ZOLT_CONFIG_GETOPTS_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zolt::test {

enum class OptKind { Flag, Option, Multi };

struct OptGroup {
  std::string short_name;  // empty or one character
  std::string long_name;   // empty or longer than one character
  std::string hint;        // value hint shown in the help
  std::string desc;
  OptKind kind = OptKind::Flag;
};

using OptionTable = std::vector<OptGroup>;

// The result of a successful parse.
class Matches {
 public:
  // Present by short or long name.
  bool opt_present(std::string_view name) const;
  std::optional<std::string> opt_str(std::string_view name) const;
  std::vector<std::string> opt_strs(std::string_view name) const;
  const std::vector<std::string>& free() const { return free_; }

 private:
  friend Result<Matches, std::string> getopts(
      const OptionTable&, const std::vector<std::string>&);
  int index_of(std::string_view name) const;

  const OptionTable* table_ = nullptr;
  std::vector<std::vector<std::string>> values_;  // per option, in order
  std::vector<std::string> free_;
};

// Parses `args` (without the program name) against `table`. The error is one
// of the parser's messages ("Unrecognized option: 'x'", ...). `table` must
// outlive the result.
Result<Matches, std::string> getopts(const OptionTable& table,
                                     const std::vector<std::string>& args);

// The option listing of the help text (rows separated by "\n", no final
// line break).
std::string format_option_rows(const OptionTable& table);

}  // namespace zolt::test

#endif  // ZOLT_CONFIG_GETOPTS_HPP_
