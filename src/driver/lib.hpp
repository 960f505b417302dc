// The harness entry: parse, list or run, and end with the right status.
#ifndef ZOLT_DRIVER_LIB_HPP_
#define ZOLT_DRIVER_LIB_HPP_

#include <functional>
#include <string>
#include <vector>

#include "zolt/test/main.hpp"
#include "zolt/test/types.hpp"

namespace zolt::test {

TestDescAndFn make_owned_test(const TestDescAndFn& test);

// Lists or runs `tests` as `args` ask and returns the exit status.
int test_main_inner(const std::vector<std::string>& args, TestList tests,
                    const std::optional<Options>& options);

// Flushes every stream and ends the process with `status`. Static
// destructors run only when no test thread is still running.
[[noreturn]] void exit_process(int status);

}  // namespace zolt::test

#endif  // ZOLT_DRIVER_LIB_HPP_
