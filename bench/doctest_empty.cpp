// An empty doctest binary: its own main() and no tests. The reference for
// how long an empty run of a test program takes.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
