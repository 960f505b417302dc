#include "console/formatters/output_formatter.hpp"

namespace zolt::test {

void write_stderr_delimiter(std::vector<unsigned char>& out,
                            const TestName& name) {
  // The child's standard error must start on a line of its own even when
  // its standard output ended mid-line.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  const std::string_view parts[] = {"---- ", name.as_slice(), " stderr ----\n"};
  for (const std::string_view part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
}

}  // namespace zolt::test
