// Entries into the harness, for programs that provide their own main().
//
//   int main() {
//     std::vector<zolt::test::TestDescAndFn> tests = make_tests();
//     zolt::test::test_main(zolt::test::process_args(), std::move(tests));
//   }
//
// Each entry parses the command line, lists or runs the tests and reports
// them; it ends the process with status 101 when the command line is
// rejected, the output cannot be written or a test failed, and returns
// otherwise (the process should then exit with status 0).
#ifndef ZOLT_TEST_MAIN_HPP_
#define ZOLT_TEST_MAIN_HPP_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zolt/test/types.hpp"

namespace zolt::test {

// Run options the command line cannot set.
struct Options {
  bool display_output = false;  // show the output of passing tests
  bool panic_abort = false;     // run each test in a child process
};

// The tests declared with ZOLT_TEST and ZOLT_BENCH, sorted by name.
std::span<const TestDescAndFn* const> registered_tests();

// The process's arguments, program path first.
std::vector<std::string> process_args();

// Runs a suite of tests that live for the whole program, which must be in
// ascending byte-wise order of their names.
void test_main_static(std::span<const TestDescAndFn* const> tests);

// Runs tests made at run time, in any order. `options`, when given, replaces
// the run options of the command line (--show-output).
void test_main(const std::vector<std::string>& args,
               std::vector<TestDescAndFn> tests,
               std::optional<Options> options = std::nullopt);

// The child side of tests run in child processes (Options::panic_abort):
// when this process was started to run one test, runs the test named by the
// environment and exits with status 50 when it passed, or aborts. Returns
// when the process is not such a child.
void run_child_test_if_requested(std::vector<TestDescAndFn>& tests);

}  // namespace zolt::test

#endif  // ZOLT_TEST_MAIN_HPP_
