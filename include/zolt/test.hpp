// zolttest: tests and benchmarks for C++20.
//
//   #include <zolt/test.hpp>
//
//   ZOLT_TEST(adds) { ZOLT_ASSERT_EQ(1 + 1, 2); }
//   namespace net::tests { ZOLT_TEST(parse) { ZOLT_CHECK(parse("a")); } }
//   ZOLT_TEST(slow, zolt::test::ignore("needs network")) { ... }
//   ZOLT_TEST(boom, zolt::test::should_panic("overflow")) { add(max, 1); }
//   ZOLT_BENCH(sum, b) { b.iter([&] { return sum(v); }); }
//
// Link with zolttest::main for a main() that runs every registered test, or
// with zolttest::zolttest and call the entry in <zolt/test/main.hpp>.
//
// What a test writes through std::cout, std::cerr and std::clog is captured
// and shown when it fails; so is the output of threads it starts with
// zolt::test::spawn. printf and write(2) go straight to the terminal.
// <zolt/test/capture.hpp> lets a test read what it wrote.
#ifndef ZOLT_TEST_HPP_
#define ZOLT_TEST_HPP_

#include "zolt/test/bench.hpp"
#include "zolt/test/check.hpp"
#include "zolt/test/death.hpp"
#include "zolt/test/fixture.hpp"
#include "zolt/test/location.hpp"
#include "zolt/test/panic.hpp"
#include "zolt/test/print.hpp"
#include "zolt/test/registry.hpp"
#include "zolt/test/section.hpp"
#include "zolt/test/spawn.hpp"

#endif  // ZOLT_TEST_HPP_
