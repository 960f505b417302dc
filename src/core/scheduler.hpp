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

// Returns the first error the callback returned.
IoResult<> run_tests(const TestOpts& opts, TestList tests,
                     const EventCallback& notify_about_test_event);

}  // namespace zolt::test

#endif  // ZOLT_CORE_SCHEDULER_HPP_
