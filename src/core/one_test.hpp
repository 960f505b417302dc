// One test in a process of its own, started anew: the program's executable
// run again with the arguments it had, told by its environment which test
// to run and what for. Starting anew is safe while other threads run, where
// a copy of a threaded process (fork) could find their locks held.
//
// The child finds the test by name in the list the program makes (so the
// program must make the same tests each time it starts, as a worker started
// anew needs), runs its body on the main thread and tells its parent what
// came of it on CHILD_NOTE_FD. It ends when its parent does, and it writes
// none of the parent's reports: it never comes to the run that opens them.
// It runs for one of two reasons:
//
// - alone: the test runs whole, without any other, to find which test a
//   failure on a thread of no test belongs to (see foreign.hpp);
// - for a death check: the test runs up to that check, whose statement is
//   to end the process (see death.cpp).
#ifndef ZOLT_CORE_ONE_TEST_HPP_
#define ZOLT_CORE_ONE_TEST_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foreign.hpp"
#include "core/test_context.hpp"
#include "core/test_result.hpp"
#include "platform/process.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Whether this process was started as such a child.
bool one_test_child() noexcept;

// In such a child: runs what it was started for and ends the process.
// Returns when this process is not one.
void run_one_test_child(std::vector<TestDescAndFn>& tests);

// What a test's run alone came to.
struct AloneRun {
  TestResult result;
  std::optional<FailureDetail> failure;
  // What the test printed, and its panic reports, as a run in this process
  // captures them.
  std::vector<unsigned char> output;
  // A failure on a thread of no test came during the run.
  bool met_foreign_failure = false;
};

// Runs the test named `name` alone; none when no result came (the process
// could not start, or died).
std::optional<AloneRun> run_alone(std::string_view name);

// After the body of a test that ran with others while a thread of no test
// failed: runs it alone. When that run meets such a failure, its result,
// failure and output are the test's.
void run_again_alone(std::string_view name, Suspicion& suspicion,
                     TestResult& result, std::optional<FailureDetail>& failure,
                     std::vector<unsigned char>& output);

// Starts the child for the death check number `index` of the test `name`
// and waits for it.
IoResult<ChildOutput> run_for_death_check(std::string_view name,
                                          std::uint32_t index);

// In a child started for a death check: the number of the check whose
// statement it runs; none in any other process.
std::optional<std::uint32_t> death_check_to_run() noexcept;

}  // namespace zolt::test

#endif  // ZOLT_CORE_ONE_TEST_HPP_
