// Running a list of tests: filtering, ordering, starting up to the thread
// count at once, collecting results, reporting events.
#ifndef ZOLT_CORE_SCHEDULER_HPP_
#define ZOLT_CORE_SCHEDULER_HPP_

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "config/options.hpp"
#include "config/time.hpp"
#include "core/event.hpp"
#include "core/filter.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"

namespace zolt::test {

using EventCallback = std::function<IoResult<>(TestEvent)>;

// Where the events of a run go.
class EventSink {
 public:
  EventSink() = default;
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;
  virtual ~EventSink() = default;

  virtual IoResult<> notify(TestEvent event) = 0;
  // Asked before the scheduler waits for a test to finish: the instant by
  // which it must ask again, or nothing when it may wait as long as it
  // needs. A sink that holds events back, to pass several on at once, uses
  // it to pass them on in good time.
  virtual std::optional<Instant> wake_by() { return std::nullopt; }
  // Told before the scheduler's own thread runs a test (a benchmark) and
  // cannot ask wake_by() for a while.
  virtual void before_busy() {}
};

// Events handed to a callback as they happen (run_tests, and tests that
// watch a run's events).
class CallbackSink final : public EventSink {
 public:
  explicit CallbackSink(const EventCallback& callback) : callback_(callback) {}
  IoResult<> notify(TestEvent event) override {
    return callback_(std::move(event));
  }

 private:
  const EventCallback& callback_;
};

// A run up to the start of its first test.
struct PreparedRun {
  // The tests in the order they run, then the benchmarks.
  FilteredTests parts;
  std::size_t concurrency = 1;
  // The seed of the shuffled order, for the rounds after the first.
  std::optional<std::uint64_t> shuffle_seed;
  // A shard of a shuffled run that repeats: the names of the whole
  // selection's tests and which of them are the shard's, for each round's
  // order.
  std::vector<TestName> shard_names;
  std::vector<bool> shard_member;
};

// The tests a run selects from `tests`: filtered, benchmarks made run-once
// tests unless they are measured, partitioned and numbered, in list order.
FilteredTests select_tests(const TestOpts& opts, TestList tests);

// Selects the tests, sends FilteredOut and Filtered, decides
// the concurrency (this panics on a bad ZOLT_TEST_THREADS, even when nothing
// is left to run) and shuffles.
IoResult<PreparedRun> prepare_run(const TestOpts& opts, TestList tests,
                                  EventSink& sink);

// Runs the prepared tests, one after another when `concurrency` is 1, else
// up to `concurrency` at once, then the benchmarks when the options measure
// them. A test still running `warning_time` after it started is reported
// once with a Timeout event (not in serial runs). Returns the first error
// the sink returned.
IoResult<> execute_run(const TestOpts& opts, FilteredTests parts,
                       std::size_t concurrency, EventSink& sink,
                       Duration warning_time =
                           Duration::from_secs(TEST_WARN_TIMEOUT_S));

// A run of tests that stay where they are for as long as the process lives,
// as a test worker's do: the tests carry views of the names kept there, so
// finishing a test frees nothing that was made before the run.
struct KeptRun {
  // Tests and benchmarks whose ids are marked here do not run.
  std::vector<bool> skip;
  // Where in the list of tests the first one to run is.
  std::size_t first_test = 0;
  // When not empty, the places in the list of the tests to run, in the
  // order they run (a later round of a shuffled run); first_test is then
  // where in this order to start.
  std::vector<std::size_t> order;
  // Attempts that tests (by id) have had already, in workers that died
  // (ZOLT_TEST_RETRIES); a test not named has had none.
  std::vector<std::pair<TestId, std::uint32_t>> attempts_used;
  // The list is shared with another process until written (a copy made by
  // fork): it is made this process's own a growing stretch at a time, ahead
  // of the tests taken from it.
  bool own_ahead = false;
};

// Whether a kept run takes the test's function out of the list, writing
// the list's entry, rather than calling it there: it does when the function
// was made at run time, runs once, and destroying it runs a destructor (what
// that does, printing for one, belongs to the test).
bool moved_out_of_list(const TestFn& fn, bool runs_again) noexcept;
// Whether destroying every function in `parts` runs no destructor of its
// own: destroying the list then only gives memory back.
bool destroys_trivially(const FilteredTests& parts);
// Whether a kept run of a list writes any of its entries, given what
// destroys_trivially says of it: else they are only read, and a list shared
// with another process (a copy made by fork) stays shared.
bool kept_run_writes_list(const TestOpts& opts, bool destroys_trivially);

// As execute_run, on a kept list. `parts` and `kept` must live as long as
// the process: the events and tests that outlive the run refer to them.
IoResult<> execute_kept_run(const TestOpts& opts, FilteredTests& parts,
                            const KeptRun& kept, std::size_t concurrency,
                            EventSink& sink);

// The shuffle seed of round `round` (from 1) of a run whose first round has
// `seed`: the seeds that follow it, one each, so that `--shuffle-seed` with
// a round's seed runs that round's order again.
std::uint64_t round_seed(std::uint64_t seed, std::uint32_t round);

// The places in run.parts.tests of the tests in the order a run with
// `seed` runs them, as prepare_run would have shuffled them.
std::vector<std::size_t> shuffled_places(const PreparedRun& run,
                                         std::uint64_t seed);

// Runs a prepared run as the options ask: once (execute_run), or, when
// tests may run more than once (opts.repeat), in rounds, each one sent as a
// Round event when there are several, and with failed tests run again.
// `run` must then live as long as the process, as for execute_kept_run.
IoResult<> execute_prepared(const TestOpts& opts, PreparedRun& run,
                            EventSink& sink);

// prepare_run, then execute_prepared, with every event handed to a
// callback. The harness's own runs take those two steps themselves, with a
// console or a worker as the sink; this is the scheduler whole, as its unit
// tests drive it.
IoResult<> run_tests(const TestOpts& opts, TestList tests,
                     const EventCallback& notify_about_test_event);

}  // namespace zolt::test

#endif  // ZOLT_CORE_SCHEDULER_HPP_
