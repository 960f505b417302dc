/*
 * Runs real programs through run_child and checks the exit status, the two output streams, an
 * added environment variable and the error for a program that does not exist. The tests need
 * /bin/false, /bin/ls and /usr/bin/env on the system.
 */
#include "platform/process.hpp"

#include <zolt/test.hpp>

namespace zolt::test::process_tests {

ZOLT_TEST(children_report_exit_codes_and_both_streams) {
  auto f = run_child("/bin/false", {}, true);
  ZOLT_ASSERT(static_cast<bool>(f));
  // The status is a variant, so the pointer is null if it holds something other than an exit code.
  const auto* code = std::get_if<ExitStatus::Code>(&f.value().status.value);
  ZOLT_ASSERT(code != nullptr);
  ZOLT_ASSERT_EQ(code->code, 1);

  auto ls = run_child("/bin/ls", {{"LC_ALL", "C"}}, true);
  ZOLT_ASSERT(static_cast<bool>(ls));
  ZOLT_ASSERT(ls.value().stderr_bytes.empty());
  ZOLT_ASSERT(!ls.value().stdout_bytes.empty(), "ls lists the directory");
}

ZOLT_TEST(the_added_environment_reaches_the_child) {
  auto r = run_child("/usr/bin/env", {{"ZOLT_PROCESS_TEST", "yes"}}, true);
  ZOLT_ASSERT(static_cast<bool>(r));
  ZOLT_ASSERT(r.value().stdout_bytes.find("ZOLT_PROCESS_TEST=yes\n") !=
              std::string::npos);
}

ZOLT_TEST(a_missing_program_is_an_error) {
  auto r = run_child("/nonexistent/program", {}, true);
  // A program that cannot be started makes the result itself an error, so there is no exit status
  // to look at.
  ZOLT_ASSERT(!r);
  ZOLT_ASSERT_EQ(r.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace zolt::test::process_tests
