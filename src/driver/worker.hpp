// The worker: the process that runs the tests of an isolated run, reporting
// each event to its supervisor as it happens.
#ifndef ZOLT_DRIVER_WORKER_HPP_
#define ZOLT_DRIVER_WORKER_HPP_

#include <optional>

#include "config/options.hpp"
#include "core/filter.hpp"
#include "driver/board.hpp"
#include "driver/protocol.hpp"

namespace zolt::test {

// Marks a process started anew as a worker; holds its descriptors.
inline constexpr const char* WORKER_ENV = "__ZOLT_TEST_WORKER";

// The worker's ends of its pipes to the supervisor.
struct WorkerChannels {
  int events = -1;   // what the worker reports
  int deaths = -1;   // a death on one of its threads
  int control = -1;  // the plan (for a worker started anew), then the
                     // acknowledgements of an ordered plan
  int board = -1;
};

// "events,deaths,control,board": the value of WORKER_ENV.
std::string format_worker_channels(const WorkerChannels& channels);
std::optional<WorkerChannels> parse_worker_channels(std::string_view text);

// Runs the plan's tests, taken from `parts` (the supervisor's selection) and
// reports them; ends the process. `destroys_trivially` is what
// destroys_trivially(parts) says, found once by the supervisor.
[[noreturn]] void run_worker(const TestOpts& opts, FilteredTests& parts,
                             bool destroys_trivially, const WorkerPlan& plan,
                             WorkerChannels channels, Board& board);

// A worker started anew: reads its plan, selects the same tests its
// supervisor did from `tests`, and runs them; ends the process.
[[noreturn]] void run_started_worker(const TestOpts& opts, TestList tests,
                                     WorkerChannels channels);

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_WORKER_HPP_
