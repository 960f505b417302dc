// The zolttest executable: the harness with an empty built-in suite. Every
// option, selection, scheduling and reporting path is reachable from the
// command line.
#include "zolt/test/main.hpp"

int main() {
  zolt::test::test_main_static({});
  return 0;
}
