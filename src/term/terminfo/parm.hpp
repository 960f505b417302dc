// Expansion of parameterized capability strings: "%" operations on a small
// stack machine with numeric parameters and variables.
//
//   Variables vars;
//   const Param color[] = {2};
//   auto bytes = expand("\x1b[3%p1%dm", color, vars);  // "\x1b[32m"
//
// Every error ends the expansion and returns its text, never partial bytes.
// Numbers only: "%s" and "%l" fail, since no capability this harness sends
// takes a string. Arithmetic wraps around in 32 bits; division and
// remainder by zero give 0, so that a broken description costs its colours
// rather than the run.
#ifndef ZOLT_TERM_TERMINFO_PARM_HPP_
#define ZOLT_TERM_TERMINFO_PARM_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zolt::test {

// One value of the machine.
using Param = std::int32_t;

// The static variables A to Z and the dynamic variables a to z. A fresh set
// holds zeros; the caller decides whether values survive between calls.
struct Variables {
  Param sta[26] = {};
  Param dyn[26] = {};
};

enum class FormatOp { Digit, Octal, LowerHex, UpperHex, String };

// The conversion named by one of "d o x X s".
std::optional<FormatOp> format_op_from_char(char c) noexcept;

// The largest width or precision a conversion accepts: enough for any real
// terminal, small enough that a hostile description cannot make one
// conversion allocate without bound.
inline constexpr std::size_t MAX_FORMAT_WIDTH = 65535;

struct Flags {
  std::size_t width = 0;
  std::size_t precision = 0;
  bool alternate = false;
  bool left_align = false;
  bool plus = false;
  bool space = false;
};

// The bytes to send for capability `cap` with `params` (the first nine
// count, missing ones are 0), or an error text.
Result<std::string, std::string> expand(std::string_view cap,
                                        std::span<const Param> params,
                                        Variables& vars);

// One printf-style conversion of `value`. Fails for `FormatOp::String` and
// for a width or precision above MAX_FORMAT_WIDTH.
Result<std::string, std::string> format(Param value, FormatOp op,
                                        const Flags& flags);

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINFO_PARM_HPP_
