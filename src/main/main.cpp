// The main() of zolttest::main: runs every test the program registered.
#include "zolt/test/main.hpp"

int main() {
  zolt::test::test_main_static(zolt::test::registered_tests());
  return 0;
}
