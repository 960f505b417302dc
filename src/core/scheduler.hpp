// Running a list of tests: filtering, ordering, starting up to the thread
// count at once, collecting results, reporting events.
#ifndef ZOLT_CORE_SCHEDULER_HPP_
#define ZOLT_CORE_SCHEDULER_HPP_

#include <functional>

#include "config/options.hpp"
#include "core/event.hpp"
#include "platform/result.hpp"

namespace zolt::test {

using EventCallback = std::function<IoResult<>(TestEvent)>;

// Returns the first error the callback returned. A test still running 60
// seconds after it started is reported once with a Timeout event.
IoResult<> run_tests(const TestOpts& opts, TestList tests,
                     const EventCallback& notify_about_test_event);

// As run_tests, with another time after which a running test is reported.
IoResult<> run_tests_warning_after(const TestOpts& opts, TestList tests,
                                   const EventCallback& notify_about_test_event,
                                   Duration warning_time);

}  // namespace zolt::test

#endif  // ZOLT_CORE_SCHEDULER_HPP_
