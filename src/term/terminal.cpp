#include "term/terminal.hpp"

#include "term/terminfo_terminal.hpp"

namespace zolt::test {

std::unique_ptr<Terminal> stdout_terminal() {
  return TerminfoTerminal::create(
      std::make_unique<StdWriter>(StdWriter::Stream::Out));
}

}  // namespace zolt::test
