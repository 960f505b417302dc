// The console driver: runs or lists tests and reports them through the
// formatter chosen by the options, keeping the run's bookkeeping and the log.
#ifndef ZOLT_CONSOLE_CONSOLE_HPP_
#define ZOLT_CONSOLE_CONSOLE_HPP_

#include <cstddef>
#include <memory>

#include "config/options.hpp"
#include "console/formatters/output_formatter.hpp"
#include "console/state.hpp"
#include "core/event.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

// The run's verdict (true: it succeeded), or the first output error.
IoResult<bool> run_tests_console(const TestOpts& opts, TestList tests);
IoResult<> list_tests_console(const TestOpts& opts, TestList tests);

// The formatter named by opts.format, writing to a colour terminal when the
// environment describes one, else to plain standard output.
std::unique_ptr<OutputFormatter> get_formatter(const TestOpts& opts,
                                               std::size_t max_name_len);
// Applies one scheduler event: the log line, the formatter call, then the
// bookkeeping, stopping at the first error.
IoResult<> on_test_event(TestEvent event, ConsoleTestState& st,
                         OutputFormatter& out);
// Counts the result and keeps the test's output in the list of its kind.
void handle_test_result(ConsoleTestState& st, CompletedTest completed);
// The name's byte length when the function pads its name, else 0.
std::size_t len_if_padded(const TestDescAndFn& t);
// The column width of padded names: with benchmark functions in the list,
// the length of the longest benchmark name.
std::size_t name_width(const TestList& tests);

}  // namespace zolt::test

#endif  // ZOLT_CONSOLE_CONSOLE_HPP_
