/*
 * Builds the terminal by handing ownership of the writer to TerminfoTerminal::create.
 */
#include "term/terminal.hpp"

#include "term/terminfo_terminal.hpp"

namespace zolt::test {

std::unique_ptr<Terminal> stdout_terminal(std::unique_ptr<Writer> out) {
  return TerminfoTerminal::create(std::move(out));
}

}  // namespace zolt::test
