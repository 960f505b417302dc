// Isolated runs: the tests run in a worker process while this process (the
// supervisor) keeps the console, the reports and the run's state. A test
// that crashes, exits or hangs costs that test, not the run: its worker is
// replaced and the run goes on.
#ifndef ZOLT_DRIVER_SUPERVISOR_HPP_
#define ZOLT_DRIVER_SUPERVISOR_HPP_

#include <optional>
#include <string>

#include "config/options.hpp"
#include "console/console.hpp"
#include "platform/clock.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// Selects the tests (reporting FilteredOut and Filtered to the console),
// then runs them in workers. A worker starts only when there is something
// to run.
IoResult<RunEnd> run_isolated(const TestOpts& opts, TestList tests,
                              ConsoleRun& console,
                              const IsolationOptions& isolation);

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_SUPERVISOR_HPP_
