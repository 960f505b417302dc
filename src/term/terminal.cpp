#include "term/terminal.hpp"

namespace zolt::test {

std::unique_ptr<Terminal> stdout_terminal() { return nullptr; }

}  // namespace zolt::test
