// A run without isolation (ZOLT_TEST_ISOLATE=0, or a debugger attached): the
// tests run on threads of this process, as the scheduler starts them. A
// death on one of them (a fatal signal, exit, quick_exit, a sanitizer's
// report) still names its test: standard error gets a line, the reports
// are closed with the test as a failure, and the process then ends as it
// would have without the harness. A stop signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) closes the reports, the run counted as cut short, before it
// takes its course.
#ifndef ZOLT_DRIVER_IN_PROCESS_HPP_
#define ZOLT_DRIVER_IN_PROCESS_HPP_

#include "config/options.hpp"
#include "console/console.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Selects the tests (reporting FilteredOut and Filtered to the console) and
// runs them here, with the death and stop reporting above in place.
IoResult<RunEnd> run_in_process(const TestOpts& opts, TestList tests,
                                ConsoleRun& console);

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_IN_PROCESS_HPP_
