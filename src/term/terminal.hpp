// A standard-output stream that can also change the foreground colour.
#ifndef ZOLT_TERM_TERMINAL_HPP_
#define ZOLT_TERM_TERMINAL_HPP_

#include <cstdint>
#include <memory>

#include "platform/io.hpp"

namespace zolt::test {

inline constexpr std::uint32_t RED = 1;
inline constexpr std::uint32_t GREEN = 2;
inline constexpr std::uint32_t YELLOW = 3;
inline constexpr std::uint32_t CYAN = 6;

class Terminal : public Writer {
 public:
  // Sets the foreground colour; false when the terminal cannot show it.
  virtual IoResult<bool> fg(std::uint32_t color) = 0;
  // Restores default attributes; false when the terminal has no way to.
  virtual IoResult<bool> reset() = 0;
};

// A terminal on standard output when the environment describes one,
// writing through `out` (standard output, possibly behind a buffer).
std::unique_ptr<Terminal> stdout_terminal(std::unique_ptr<Writer> out);

}  // namespace zolt::test

#endif  // ZOLT_TERM_TERMINAL_HPP_
