// Entries into the harness, for programs that provide their own main().
//
//   int main(int argc, char** argv) {
//     set_up();
//     return zolt::test::run(argc, argv);  // the tests of ZOLT_TEST, ZOLT_BENCH
//   }
//
// Each entry parses the command line, lists or runs the tests and reports
// them. The status is 101 when the command line is rejected, the output
// cannot be written or a test failed, and 0 otherwise.
//
// run() returns the status. It ends the process with it only when threads
// that tests started are still running, which must not see static
// destructors run. test_main() and test_main_static() end the process with
// status 101 and return on success (the process should then exit with 0).
//
// With isolation (the default), the tests run in a worker: a copy of this
// process or the program started anew with the same arguments and
// environment, whose main() must reach the same entry. The worker never
// returns from it.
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
  // The tests are built to abort the process when they panic, so each runs
  // in a child process of its own: the program started again, whose main()
  // calls run_child_test_if_requested() before anything else.
  bool panic_abort = false;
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

// Runs the tests declared with ZOLT_TEST and ZOLT_BENCH as the command line
// `argv` asks, and returns the exit status.
[[nodiscard]] int run(int argc, char** argv);

// Runs tests made at run time, as test_main() does, and returns the exit
// status.
[[nodiscard]] int run(const std::vector<std::string>& args,
                      std::vector<TestDescAndFn> tests,
                      std::optional<Options> options = std::nullopt);

// The child side of tests run in child processes (Options::panic_abort):
// when this process was started to run one test, runs the test named by the
// environment and exits with status 50 when it passed, or aborts. Returns
// when the process is not such a child.
void run_child_test_if_requested(std::vector<TestDescAndFn>& tests);

}  // namespace zolt::test

#endif  // ZOLT_TEST_MAIN_HPP_
